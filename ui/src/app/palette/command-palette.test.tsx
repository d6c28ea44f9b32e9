// @vitest-environment happy-dom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { SHELL_GLOBAL_NAME } from "../../lib/shell-global";
import type { PaletteAction } from "./palette-actions";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}

const MARKUP = '<img src=x onerror="window.__hacked=1">';

interface PaletteSetup {
  actions?: PaletteAction[];
  folders?: { path: string; name: string }[];
  onOpenFile?: (path: string) => void;
}

const FOLDER_HITS = [
  { path: "/n/Meeting.md", name: "Meeting.md", rootName: "Notes", line: 0, snippet: "" },
  {
    path: "/n/sub/plan.txt",
    name: "plan.txt",
    rootName: "Notes",
    line: 3,
    snippet: `the meeting ${MARKUP}`,
  },
];

async function render_palette(kbEnabled: boolean, query: string, setup: PaletteSetup = {}) {
  vi.resetModules();
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  const calls: { command: string; args: unknown }[] = [];
  const invoke = (command: string, args: unknown) => {
    calls.push({ command, args });
    if (command === "search_folder_notes") return Promise.resolve(FOLDER_HITS);
    if (command === "kb_search") {
      return Promise.resolve({
        elapsedMs: 3,
        hits: [
          {
            eventId: "e1",
            matchKind: "direct",
            sourceKind: "workspace_page",
            refId: "p1",
            blockId: null,
            icon: "📄",
            title: `Title ${MARKUP}`,
            rootName: "",
            headingPath: "<h1>path</h1>",
            snippet: `snippet ${MARKUP}`,
            lineStart: 4,
            sharedEntities: ["<b>entity</b>"],
          },
        ],
      });
    }
    return Promise.resolve([
      {
        pageId: "p2",
        pageTitle: "Search",
        pageIcon: "📄",
        pageType: "doc",
        blockId: "b1",
        snippet: `found ${MARKUP}`,
        updatedAt: new Date().toISOString(),
      },
    ]);
  };
  vi.stubGlobal(SHELL_GLOBAL_NAME, { label: "main", invoke });
  const { CommandPalette } = await import("./command-palette");
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  const root = document.createElement("div");
  document.body.append(root);
  await act(async () => {
    createRoot(root).render(
      <CommandPalette
        actions={setup.actions ?? []}
        kbEnabled={kbEnabled}
        kbLiteral={false}
        onKbLiteral={() => {}}
        folders={setup.folders ?? []}
        onOpenPage={() => {}}
        onOpenFile={setup.onOpenFile ?? (() => {})}
        onClose={() => {}}
      />,
    );
    await Promise.resolve();
  });
  const input = root.querySelector<HTMLInputElement>(".nb-cmd-input");
  await act(async () => {
    // React tracks the value through the prototype's setter, so it is set the way typing sets it.
    Reflect.set(HTMLInputElement.prototype, "value", query, input);
    input?.dispatchEvent(new Event("input", { bubbles: true }));
    // Past the folder search's delay, the longest of the palette's, on the test's clock.
    await vi.advanceTimersByTimeAsync(300);
  });
  return { root, calls, input };
}

async function press(input: HTMLInputElement | null, key: string) {
  await act(async () => {
    input?.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true }));
    await Promise.resolve();
  });
}

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  document.body.replaceChildren();
});

describe("CommandPalette", () => {
  it("shows knowledge titles, paths, snippets and entities as text", async () => {
    const { root } = await render_palette(true, "anything");
    const list = root.querySelector(".nb-cmd-list");
    expect(list?.textContent).toContain(`第 4 行 · snippet ${MARKUP}`);
    expect(list?.textContent).toContain(`Title ${MARKUP}`);
    expect(list?.textContent).toContain("关联：<b>entity</b>");
    expect(list?.querySelector("img, b, h1")).toBeNull();
  });

  it("shows workspace snippets as text with the matches marked", async () => {
    const { root } = await render_palette(false, "found");
    const snippet = root.querySelector(".nb-cmd-snippet");
    expect(snippet?.textContent).toBe(`found ${MARKUP}`);
    expect(snippet?.querySelector("mark")?.textContent).toBe("found");
    expect(snippet?.querySelector("img")).toBeNull();
  });

  it("lists notes of the opened folders after the workspace results and opens the chosen one", async () => {
    const onOpenFile = vi.fn();
    const { root, calls, input } = await render_palette(false, " meeting ", {
      folders: [{ path: "/n", name: "Notes" }],
      onOpenFile,
    });
    expect(calls.filter((call) => call.command === "search_folder_notes")).toEqual([
      { command: "search_folder_notes", args: { roots: [["/n", "Notes"]], query: "meeting" } },
    ]);
    const groups = [...root.querySelectorAll(".nb-cmd-group")].map((group) => group.textContent);
    expect(groups).toEqual(["匹配结果", "文件夹中的笔记"]);
    const rows = [...root.querySelectorAll("[role=option]")].map((row) => row.textContent);
    expect(rows.slice(1)).toEqual([
      "MeetingNotes文件名匹配",
      `plan.txtNotes第 3 行 · the meeting ${MARKUP}`,
    ]);
    const snippet = root.querySelectorAll(".nb-cmd-snippet")[2];
    expect(snippet?.querySelector("mark")?.textContent).toBe("meeting");
    expect(root.querySelector(".nb-cmd-list img")).toBeNull();
    expect(root.querySelector(".nb-cmd-footer")?.textContent).toContain("工作区 + 文件夹全文检索");

    await press(input, "ArrowDown");
    await press(input, "ArrowDown");
    await press(input, "Enter");
    expect(onOpenFile).toHaveBeenCalledWith("/n/sub/plan.txt");
  });

  it("searches folders only when some are opened, the query is not blank and not in knowledge mode", async () => {
    const cases = [
      { kbEnabled: false, query: "meeting", folders: [] },
      { kbEnabled: false, query: "   ", folders: [{ path: "/n", name: "Notes" }] },
      { kbEnabled: true, query: "meeting", folders: [{ path: "/n", name: "Notes" }] },
    ];
    for (const { kbEnabled, query, folders } of cases) {
      const { root, calls } = await render_palette(kbEnabled, query, { folders });
      expect(calls.map((call) => call.command)).not.toContain("search_folder_notes");
      expect(root.textContent).not.toContain("文件夹中的笔记");
      document.body.replaceChildren();
    }
  });

  it("puts the actions before the knowledge hits, one named by the query first", async () => {
    const run = vi.fn();
    const actions: PaletteAction[] = [
      { id: "act-templates", label: "模板", sublabel: "也能剪藏", run: () => {} },
      { id: "act-clip", label: "剪藏网页…", sublabel: "输入网址", run },
    ];
    const { root, input } = await render_palette(true, "剪藏", { actions });
    const groups = [...root.querySelectorAll(".nb-cmd-group")].map((group) => group.textContent);
    expect(groups).toEqual(["快捷操作", "直接匹配"]);
    const titles = [...root.querySelectorAll("[role=option] .nb-cmd-title")].map(
      (title) => title.textContent,
    );
    expect(titles).toEqual(["剪藏网页…", "模板", `Title ${MARKUP}`]);
    await press(input, "Enter");
    expect(run).toHaveBeenCalled();
  });
});
