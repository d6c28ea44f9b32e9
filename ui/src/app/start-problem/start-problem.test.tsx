// @vitest-environment happy-dom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { StartProblem } from "../../lib/commands/start-problem";
import { format_backup_time } from "../../lib/restore-notice";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}

const resolve_start_problem = vi.fn<(action: string, folder?: string | null) => Promise<unknown>>();
const get_start_problem = vi.fn<() => Promise<StartProblem | null>>();
const pick_folder_dialog = vi.fn<() => Promise<string | null>>();
vi.mock("../../lib/commands/start-problem", () => ({ get_start_problem, resolve_start_problem }));
vi.mock("../../lib/commands/folders", () => ({ pick_folder_dialog }));

const DAMAGED: StartProblem = {
  kind: "damaged",
  file: "/data/quirlo.db",
  detail: "SQLite error: file is not a database",
  dataDir: "/data",
  backup: {
    filename: "backup-1.db",
    fullPath: "/data/backups/backup-1.db",
    sizeBytes: 1,
    createdAt: "2026-03-04T05:06:07+00:00",
  },
};

async function render(node: React.ReactNode): Promise<HTMLElement> {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  const host = document.createElement("div");
  document.body.append(host);
  await act(async () => {
    createRoot(host).render(node);
    await Promise.resolve();
  });
  return host;
}

function button(host: HTMLElement, text: string): HTMLButtonElement {
  const found = [...host.querySelectorAll("button")].find((b) => b.textContent === text);
  if (found === undefined) throw new Error(`no button ${text}`);
  return found;
}

afterEach(() => {
  vi.clearAllMocks();
  document.body.replaceChildren();
});

describe("the start's problem screen", () => {
  it("shows the interface when the workspace opened, the problem when it did not", async () => {
    const { StartProblemGate } = await import("./start-problem");
    get_start_problem.mockResolvedValueOnce(null);
    const opened = await render(<StartProblemGate>interface</StartProblemGate>);
    expect(opened.textContent).toBe("interface");
    get_start_problem.mockResolvedValueOnce(DAMAGED);
    const failed = await render(<StartProblemGate>interface</StartProblemGate>);
    expect(failed.querySelector(".start-problem-file")?.textContent).toBe("/data/quirlo.db");
    expect(failed.textContent).not.toContain("interface");
  });

  it("shows damage a command met later over the interface, which stays", async () => {
    const { StartProblemGate } = await import("./start-problem");
    const { DAMAGE_MET_EVENT } = await import("../../lib/bridge");
    get_start_problem.mockResolvedValueOnce(null);
    const host = await render(<StartProblemGate>interface</StartProblemGate>);
    // Gates of earlier tests listen too.
    get_start_problem.mockResolvedValue({ ...DAMAGED, foundOpen: true });
    await act(async () => {
      window.dispatchEvent(new Event(DAMAGE_MET_EVENT));
      await Promise.resolve();
    });
    expect(host.textContent).toContain("interface");
    expect(host.querySelector(".start-problem-over .start-problem-headline")?.textContent).toBe(
      "读取工作区时发现文件已损坏，部分内容无法读出。",
    );
    expect(() => button(host, "选择其他数据文件夹")).toThrow();
    button(host, "从这个备份恢复");
  });

  it("offers the backup only for a damaged or emptied workspace, and shows what a way on left", async () => {
    const { StartProblemScreen } = await import("./start-problem");
    const full = await render(<StartProblemScreen initial={{ ...DAMAGED, kind: "diskFull" }} />);
    expect(full.textContent).toContain("磁盘已满");
    expect(() => button(full, "从这个备份恢复")).toThrow();

    const host = await render(<StartProblemScreen initial={DAMAGED} />);
    resolve_start_problem.mockRejectedValueOnce(new Error("Not found: no backup passes its check"));
    await act(async () => {
      button(host, "从这个备份恢复").click();
      await Promise.resolve();
    });
    expect(resolve_start_problem).toHaveBeenLastCalledWith("restoreBackup");
    expect(host.querySelector(".start-problem-failure")?.textContent).toContain("no backup");

    pick_folder_dialog.mockResolvedValueOnce("/elsewhere");
    resolve_start_problem.mockResolvedValueOnce({ ...DAMAGED, kind: "failed", file: "/elsewhere" });
    await act(async () => {
      button(host, "选择其他数据文件夹").click();
      await Promise.resolve();
    });
    expect(resolve_start_problem).toHaveBeenLastCalledWith("useFolder", "/elsewhere");
    expect(host.querySelector(".start-problem-file")?.textContent).toBe("/elsewhere");
  });

  it("says in view that a chosen folder another Quirlo uses was not opened", async () => {
    const { StartProblemScreen } = await import("./start-problem");
    const host = await render(<StartProblemScreen initial={DAMAGED} />);
    expect(host.querySelector(".start-problem-refusal")).toBeNull();
    pick_folder_dialog.mockResolvedValueOnce("/theirs");
    resolve_start_problem.mockResolvedValueOnce({
      ...DAMAGED,
      detail: "another Quirlo is already using /theirs",
      folderInUse: "/theirs",
    });
    await act(async () => {
      button(host, "选择其他数据文件夹").click();
      await Promise.resolve();
    });
    const refusal = host.querySelector(".start-problem-refusal");
    expect(refusal?.closest("details")).toBeNull();
    expect(refusal?.textContent).toBe("所选的文件夹正由另一个运行中的栖页使用，没有打开：/theirs");
  });

  it("keeps the technical text behind a detail, names the backup's time and says what a restore left", async () => {
    const { StartProblemScreen } = await import("./start-problem");
    const host = await render(<StartProblemScreen initial={DAMAGED} />);
    const details = host.querySelector("details");
    expect(details?.open).toBe(false);
    expect(details?.querySelector("summary")?.textContent).toBe("技术细节");
    expect(details?.textContent).toContain("file is not a database");
    expect(host.querySelector(".start-problem-headline")?.textContent).not.toContain("SQLite");
    const time = format_backup_time("2026-03-04T05:06:07+00:00");
    expect(host.querySelector(".start-problem-backup-time")?.textContent).toBe(
      `这个备份保存的是 ${time} 时的内容，之后的更改不在其中。`,
    );

    resolve_start_problem.mockResolvedValueOnce({
      restored: {
        backup: DAMAGED.backup,
        kept: "/data/quirlo-damaged-20260304-070000.db",
        keptKind: "damaged",
        newerFiles: "/data/quirlo-newer-files-20260304-070000",
        newerFileCount: 3,
      },
    });
    await act(async () => {
      button(host, "从这个备份恢复").click();
      await Promise.resolve();
    });
    const told = [...host.querySelectorAll(".start-problem-restored p")].map((p) => p.textContent);
    expect(told).toEqual([
      `已还原到 ${time} 的备份，之后的更改不在工作区中。`,
      "损坏的工作区文件原样保留在：/data/quirlo-damaged-20260304-070000.db",
      "Markdown 副本中比这个备份新的 3 个文件已复制到：/data/quirlo-newer-files-20260304-070000",
    ]);
    button(host, "打开工作区");
  });
});
