// @vitest-environment happy-dom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { FolderEntry } from "../../lib/commands/folders";
import { SHELL_GLOBAL_NAME } from "../../lib/shell-global";
import type { FolderTreesProps } from "./folder-tree";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}

type Answers = Record<string, (args: Record<string, unknown>) => unknown>;

function entry(name: string, kind: FolderEntry["kind"] = "note", folder = "/n"): FolderEntry {
  const isDir = kind === "dir";
  return { name, path: `${folder}/${name}`, isDir, ext: "", size: 0, modifiedMs: 0, kind };
}

const LISTING = {
  path: "/n",
  truncated: false,
  entries: [entry("Plan.md"), entry("sub", "dir"), entry("photo.jpg", "other")],
};

interface Rendered {
  root: HTMLElement;
  calls: [string, Record<string, unknown>][];
  props: FolderTreesProps;
  rerender: (change: Partial<FolderTreesProps>) => Promise<void>;
}

const mounted: Root[] = [];

/** Lets the fake back end's answers land; with fake timers on, also moves their clock `ms`. */
async function settle(ms = 10) {
  await act(async () => {
    if (vi.isFakeTimers()) await vi.advanceTimersByTimeAsync(ms);
    else await new Promise((resolve) => setTimeout(resolve, ms));
  });
}

/** Renders the trees on a fake back end; unknown commands fail as the real shell does. */
async function render_trees(answers: Answers, change: Partial<FolderTreesProps> = {}) {
  vi.resetModules();
  const calls: [string, Record<string, unknown>][] = [];
  const invoke = (command: string, args: Record<string, unknown>) => {
    calls.push([command, args]);
    const answer = answers[command];
    // eslint-disable-next-line @typescript-eslint/prefer-promise-reject-errors
    if (answer === undefined) return Promise.reject(`Command ${command} not found`);
    try {
      return Promise.resolve(answer(args));
    } catch (error) {
      // eslint-disable-next-line @typescript-eslint/prefer-promise-reject-errors
      return Promise.reject(error);
    }
  };
  vi.stubGlobal(SHELL_GLOBAL_NAME, { label: "main", invoke, listen: () => () => {} });
  const { FolderTrees } = await import("./folder-tree");
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  let props: FolderTreesProps = {
    folders: [{ path: "/n", name: "n" }],
    ready: true,
    desktop: true,
    activeFilePath: null,
    renameRequest: null,
    flush: vi.fn(() => Promise.resolve()),
    showToast: vi.fn(),
    onOpenFile: vi.fn(),
    onOpenFileInNewTab: vi.fn(),
    onRemoveRoot: vi.fn(),
    onRootRenamed: vi.fn(),
    onPathRenamed: vi.fn(),
    onPathRemoved: vi.fn(),
    ...change,
  };
  const root = document.createElement("div");
  document.body.append(root);
  const reactRoot = createRoot(root);
  mounted.push(reactRoot);
  const draw = () => reactRoot.render(<FolderTrees {...props} />);
  act(() => draw());
  await settle();
  const rendered: Rendered = {
    root,
    calls,
    props,
    rerender: async (next) => {
      props = { ...props, ...next };
      rendered.props = props;
      act(() => draw());
      await settle();
    },
  };
  return rendered;
}

function expand_stored(...paths: string[]) {
  window.localStorage.setItem(
    "quirlo.folderTree.expanded",
    JSON.stringify(Object.fromEntries(paths.map((path) => [path, true]))),
  );
}

function titles(root: HTMLElement): string[] {
  return [...root.querySelectorAll(".nb-tree-title")].map((node) => node.textContent ?? "");
}

function row(root: HTMLElement, path: string): HTMLElement {
  const found = root.querySelector<HTMLElement>(`[data-folder-path="${path}"]`);
  if (found === null) throw new Error(`no row for ${path}`);
  return found;
}

function button(root: ParentNode, text: string): HTMLButtonElement {
  const found = [...root.querySelectorAll("button")].find((node) => node.textContent === text);
  if (found === undefined) throw new Error(`no button ${text}`);
  return found;
}

async function click(target: HTMLElement, init: MouseEventInit = {}) {
  act(() => {
    target.dispatchEvent(new MouseEvent("click", { bubbles: true, ...init }));
  });
  await settle();
}

async function key(target: HTMLElement, name: string) {
  act(() => {
    target.dispatchEvent(new KeyboardEvent("keydown", { key: name, bubbles: true }));
  });
  await settle();
}

function type_into(field: HTMLInputElement, text: string) {
  act(() => {
    // React notices typed text only through the prototype's setter.
    // eslint-disable-next-line @typescript-eslint/unbound-method
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set;
    setter?.call(field, text);
    field.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

function listed(calls: Rendered["calls"]) {
  return calls.filter(([command]) => command === "list_folder_entries").map(([, args]) => args);
}

afterEach(() => {
  vi.useRealTimers();
  act(() => {
    for (const reactRoot of mounted.splice(0)) reactRoot.unmount();
  });
  vi.unstubAllGlobals();
  window.localStorage.clear();
  document.body.replaceChildren();
});

describe("FolderTrees", { timeout: 20_000 }, () => {
  it("lists an expanded folder: folders first, notes without their extension", async () => {
    expand_stored("/n");
    const { root, calls } = await render_trees({ list_folder_entries: () => LISTING });
    expect(listed(calls)).toEqual([{ path: "/n" }]);
    expect(titles(root)).toEqual(["n", "sub", "Plan", "photo.jpg"]);
    expect(row(root, "/n/photo.jpg").classList.contains("is-other")).toBe(true);
  });

  it("keeps a stored collapsed folder shut and opens a newly added one", async () => {
    const answers = { list_folder_entries: () => LISTING };
    const view = await render_trees(answers);
    expect(listed(view.calls)).toEqual([]);
    await view.rerender({ folders: [...view.props.folders, { path: "/m", name: "m" }] });
    expect(listed(view.calls)).toEqual([{ path: "/m" }]);
    expect(JSON.parse(window.localStorage.getItem("quirlo.folderTree.expanded") ?? "")).toEqual({
      "/m": true,
    });
  });

  it("shows 100 entries, then 200 more, then all, and says when the listing stops", async () => {
    expand_stored("/n");
    const entries = Array.from({ length: 350 }, (_, index) => entry(`f${index}.md`));
    const { root } = await render_trees({
      list_folder_entries: () => ({ path: "/n", entries, truncated: true }),
    });
    const files = () => root.querySelectorAll(".nb-folder-row:not(.nb-folder-root)").length;
    expect(files()).toBe(100);
    expect(root.textContent).toContain("已显示 100 / 共 350 项");
    await click(button(root, "加载更多"));
    expect(files()).toBe(300);
    expect(root.textContent).not.toContain("条目太多");
    await click(button(root, "显示全部"));
    expect(files()).toBe(350);
    expect(root.textContent).toContain("条目太多，只显示前 2000 项");
  });

  it("shows a failure without the back end's prefix and retries", async () => {
    expand_stored("/n");
    let fail = true;
    const { root, calls, props } = await render_trees({
      list_folder_entries: () => {
        // The shell rejects with the back end's text itself, not an Error.
        // eslint-disable-next-line @typescript-eslint/prefer-promise-reject-errors
        if (fail) return Promise.reject("Not found: 文件夹不存在或已被移动：/n");
        return { path: "/n", entries: [], truncated: false };
      },
    });
    expect(root.querySelector(".nb-folder-error")?.textContent).toContain(
      "文件夹不存在或已被移动：/n",
    );
    expect(root.textContent).not.toContain("Not found");
    fail = false;
    await click(button(root, "重试"));
    expect(listed(calls)).toHaveLength(2);
    expect(root.textContent).toContain("空文件夹");
    expect(props.onRemoveRoot).not.toHaveBeenCalled();
  });

  it("reloads a listed folder quietly 350 ms after a change inside it", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    expand_stored("/n");
    const { root, calls } = await render_trees({ list_folder_entries: () => LISTING });
    act(() => {
      window.dispatchEvent(new CustomEvent("quirlo:fs-changed", { detail: ["/n/new.md"] }));
      window.dispatchEvent(new CustomEvent("quirlo:fs-changed", { detail: ["/elsewhere/x.md"] }));
    });
    await settle(349);
    expect(listed(calls)).toHaveLength(1);
    expect(root.textContent).not.toContain("读取中…");
    await settle(1);
    expect(listed(calls)).toEqual([{ path: "/n" }, { path: "/n" }]);
  });

  it("opens files, in a new tab with Ctrl, and toggles folders", async () => {
    expand_stored("/n");
    const { root, props, calls } = await render_trees({
      list_folder_entries: (args) => (args.path === "/n" ? LISTING : { ...LISTING, entries: [] }),
    });
    await click(row(root, "/n/Plan.md"));
    expect(props.onOpenFile).toHaveBeenCalledWith("/n/Plan.md");
    await click(row(root, "/n/Plan.md"), { ctrlKey: true });
    expect(props.onOpenFileInNewTab).toHaveBeenCalledWith("/n/Plan.md");
    await click(row(root, "/n/sub"));
    expect(listed(calls)).toEqual([{ path: "/n" }, { path: "/n/sub" }]);
    await key(row(root, "/n/sub"), "ArrowLeft");
    expect(row(root, "/n/sub").parentElement?.getAttribute("aria-expanded")).toBe("false");
  });

  it("creates a note inline and opens it", async () => {
    expand_stored("/n");
    const { root, props, calls } = await render_trees({
      list_folder_entries: () => LISTING,
      create_folder_entry: () => entry("未命名笔记.md"),
    });
    await click(button(row(root, "/n"), "+"));
    const field = root.querySelector<HTMLInputElement>('input[aria-label^="文件名"]');
    expect(field?.value).toBe("未命名笔记");
    // The new note sits after the folders.
    const order = [...root.querySelectorAll(".nb-folder-row")].map(
      (node) => node.getAttribute("data-folder-path") ?? "input",
    );
    expect(order).toEqual(["/n", "/n/sub", "input", "/n/Plan.md", "/n/photo.jpg"]);
    await key(field!, "Enter");
    const created = calls.find(([command]) => command === "create_folder_entry");
    expect(created?.[1]).toEqual({ parent: "/n", name: "未命名笔记", isDir: false });
    expect(props.onOpenFile).toHaveBeenCalledWith("/n/未命名笔记.md");
  });

  it("renames with F2, selecting the name before the extension", async () => {
    expand_stored("/n");
    const { root, props, calls } = await render_trees({
      list_folder_entries: () => LISTING,
      rename_folder_entry: () => entry("Goal.md"),
    });
    await key(row(root, "/n/Plan.md"), "F2");
    const field = root.querySelector<HTMLInputElement>('input[aria-label="新名称"]')!;
    expect([field.value, field.selectionStart, field.selectionEnd]).toEqual(["Plan.md", 0, 4]);
    type_into(field, "Goal.md");
    await key(field, "Enter");
    expect(props.flush).toHaveBeenCalled();
    expect(calls.find(([command]) => command === "rename_folder_entry")?.[1]).toEqual({
      path: "/n/Plan.md",
      newName: "Goal.md",
    });
    expect(props.onPathRenamed).toHaveBeenCalledWith("/n/Plan.md", "/n/Goal.md");
  });

  it("renames an opened folder and carries its expansion to the new path", async () => {
    expand_stored("/n", "/n/sub");
    const renamed = { ...entry("Garden", "dir", ""), path: "/Garden" };
    const { root, props, calls } = await render_trees({
      list_folder_entries: (args) => (args.path === "/n" ? LISTING : { ...LISTING, entries: [] }),
      rename_folder_entry: () => renamed,
    });
    await key(row(root, "/n"), "F2");
    const field = root.querySelector<HTMLInputElement>('input[aria-label="新名称"]')!;
    type_into(field, "Garden");
    await key(field, "Enter");
    expect(calls.find(([command]) => command === "rename_folder_entry")?.[1]).toEqual({
      path: "/n",
      newName: "Garden",
    });
    expect(props.onRootRenamed).toHaveBeenCalledWith("/n", renamed);
    expect(props.onPathRenamed).toHaveBeenCalledWith("/n", "/Garden");
    expect(JSON.parse(window.localStorage.getItem("quirlo.folderTree.expanded") ?? "")).toEqual({
      "/Garden": true,
      "/Garden/sub": true,
    });
  });

  it("moves an entry to the trash only on the second click", async () => {
    expand_stored("/n");
    const { root, props, calls } = await render_trees({
      list_folder_entries: () => LISTING,
      trash_folder_entry: () => null,
    });
    act(() => {
      row(root, "/n/Plan.md").dispatchEvent(
        new MouseEvent("contextmenu", { bubbles: true, clientX: 10, clientY: 10 }),
      );
    });
    await click(button(document.body, "移到回收站"));
    expect(calls.some(([command]) => command === "trash_folder_entry")).toBe(false);
    await click(button(document.body, "再点一次确认移到回收站"));
    expect(calls.find(([command]) => command === "trash_folder_entry")?.[1]).toEqual({
      path: "/n/Plan.md",
    });
    expect(props.onPathRemoved).toHaveBeenCalledWith("/n/Plan.md");
    expect(props.showToast).toHaveBeenCalledWith("已将「Plan.md」移到回收站");
  });

  it("stands in a text for the trees outside the desktop", async () => {
    const { root, calls } = await render_trees({}, { desktop: false });
    expect(root.textContent).toBe("打开本地文件夹需要桌面客户端。");
    expect(calls).toEqual([]);
  });
});
