import { afterEach, describe, expect, it, vi } from "vitest";
import { SHELL_GLOBAL_NAME } from "../shell-global";

type Folders = typeof import("./folders");

/** Loads the wrappers afresh for a page with or without the shell. */
async function start_page(desktop: boolean): Promise<{ folders: Folders; calls: unknown[][] }> {
  vi.resetModules();
  const calls: unknown[][] = [];
  const invoke = (command: string, args: unknown) => {
    calls.push([command, args]);
    return Promise.resolve(null);
  };
  vi.stubGlobal("window", desktop ? { [SHELL_GLOBAL_NAME]: { invoke } } : {});
  return { folders: await import("./folders"), calls };
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("folder commands", () => {
  it("send their named arguments in the desktop runtime", async () => {
    const { folders, calls } = await start_page(true);
    await folders.list_folder_entries("/n");
    await folders.create_folder_entry("/n", "Plan", false);
    await folders.rename_folder_entry("/n/a.md", "b");
    await folders.move_folder_entry("/n/a.md", "/n/sub");
    await folders.trash_folder_entry("/n/a.md");
    await folders.open_with_system_app("/n/a.pdf");
    await folders.pick_folder_dialog(null, "选择要在侧栏打开的文件夹");
    await folders.set_watched_paths(["/n"], []);
    expect(calls).toEqual([
      ["list_folder_entries", { path: "/n" }],
      ["create_folder_entry", { parent: "/n", name: "Plan", isDir: false }],
      ["rename_folder_entry", { path: "/n/a.md", newName: "b" }],
      ["move_folder_entry", { path: "/n/a.md", targetDir: "/n/sub" }],
      ["trash_folder_entry", { path: "/n/a.md" }],
      ["open_with_system_app", { path: "/n/a.pdf" }],
      ["pick_folder_dialog", { defaultPath: null, title: "选择要在侧栏打开的文件夹" }],
      ["set_watched_paths", { dirs: ["/n"], files: [] }],
    ]);
  });

  it("say why they cannot work in the browser, or answer nothing", async () => {
    const { folders } = await start_page(false);
    for (const run of [
      () => folders.list_folder_entries("/n"),
      () => folders.create_folder_entry("/n", "x", true),
      () => folders.rename_folder_entry("/n/a", "b"),
      () => folders.move_folder_entry("/n/a", "/m"),
      () => folders.trash_folder_entry("/n/a"),
    ]) {
      await expect(run()).rejects.toThrow("打开本地文件夹仅支持桌面客户端");
    }
    await expect(folders.open_with_system_app("/n/a")).rejects.toThrow(
      "打开文本文件仅支持桌面客户端",
    );
    expect(await folders.pick_folder_dialog(null, null)).toBeNull();
    await expect(folders.set_watched_paths(["/n"], [])).resolves.toBeUndefined();
  });
});
