// @vitest-environment happy-dom
import { act, memo, type ReactNode } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { PAGE_ROWS, page_rows } from "../lib/page-rows";
import { SHELL_GLOBAL_NAME } from "../lib/shell-global";
import type { Page, PageDetail } from "../lib/types";
import { test_page } from "../lib/test-page";
import { until } from "../lib/test-react";
import { block_with } from "../editor/model/test-blocks";
import type { BlockBodyProps, EditorRowCallbacks } from "../editor/row-contract";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}

const PAGE = test_page("p1", { title: "<b>Hello</b>" });

type Answers = Record<string, (args: Record<string, unknown>) => unknown>;

// Unmounted after each case, so no timer of a finished case fires once the document is gone.
const mounted: Root[] = [];

/** Starts the page on a fake back end; commands it does not know fail as the real one does. */
async function render_page(answers: Answers): Promise<{ root: HTMLElement; calls: string[] }> {
  vi.resetModules();
  const calls: string[] = [];
  const invoke = (command: string, args: Record<string, unknown>) => {
    calls.push(command);
    const answer = answers[command];
    // The shell rejects with the back end's text itself, not an Error.
    // eslint-disable-next-line @typescript-eslint/prefer-promise-reject-errors
    if (answer === undefined) return Promise.reject(`Command ${command} not found`);
    const value = answer(args);
    // The page list in the form asked for, as the back end answers it.
    const rows = command === "list_pages" && args.form === PAGE_ROWS.form;
    return Promise.resolve(rows ? page_rows(value as Page[]) : value);
  };
  const done = () => Promise.resolve();
  const never = () => () => {};
  const window = {
    setTitle: done,
    setTheme: done,
    minimize: done,
    toggleMaximize: done,
    startDragging: done,
    started: done,
    isMaximized: () => Promise.resolve(false),
    close: done,
    destroy: done,
    onCloseRequested: never,
    onFocusChanged: never,
    onResized: never,
  };
  vi.stubGlobal(SHELL_GLOBAL_NAME, { label: "main", invoke, listen: never, emit: done, window });
  const { AppRoot } = await import("./app-root");
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  const root = document.createElement("div");
  document.body.append(root);
  const reactRoot = createRoot(root);
  mounted.push(reactRoot);
  await act(async () => {
    reactRoot.render(<AppRoot />);
    await new Promise((resolve) => setTimeout(resolve, 20));
  });
  // Start-up lets a frame paint the sidebar before it opens the first page.
  for (let waited = 0; waited < 1000 && root.querySelector(".nb-main-loading"); waited += 20) {
    await act(() => new Promise((resolve) => setTimeout(resolve, 20)));
  }
  return { root, calls };
}

/** A promise a case lets go of when it chooses. */
function gate(): { held: Promise<void>; release: () => void } {
  let release: () => void = () => {};
  const held = new Promise<void>((resolve) => (release = resolve));
  return { held, release: () => release() };
}

/**
 * The window on PAGE, where the next new page is "Fresh" (p2) and its read waits until released;
 * `opened` answers every other read.
 */
async function render_with_new_page(opened: () => PageDetail = () => detail(PAGE)) {
  const created = { ...PAGE, id: "p2", title: "Fresh", sortOrder: 1 };
  const { held, release } = gate();
  const { root } = await render_page({
    ...WORKSPACE,
    create_page: () => created,
    get_page_detail: (args) => (args.id === "p2" ? held.then(() => detail(created)) : opened()),
  });
  const active = () =>
    root.querySelector(".nb-page-tree .nb-tree-row.is-active")?.getAttribute("data-page-row-id");
  const title = () => root.querySelector<HTMLTextAreaElement>(".nb-page-title");
  const release_read = () =>
    act(async () => {
      release();
      await held;
    });
  return { root, active, title, release_read };
}

/** A page's answer with no blocks, links or children. */
function detail(page: typeof PAGE) {
  return {
    page,
    blocks: [],
    breadcrumbs: [{ id: page.id, title: page.title, icon: "📄" }],
    backlinks: [],
    children: [],
  };
}

const WORKSPACE: Answers = {
  get_settings: () => ({ theme: "sepia" }),
  list_pages: () => [PAGE],
  list_trashed_pages: () => [],
  get_page_detail: () => ({
    page: PAGE,
    blocks: [],
    breadcrumbs: [{ id: "p1", title: PAGE.title, icon: "📄" }],
    backlinks: [],
    children: [],
  }),
  set_setting: () => null,
  list_page_tags: () => [],
};

type Render = (props: object) => ReactNode;

/** Mocks `path` so that its export `name` counts its renders in `renders[name]`, wrapped by `wrap`. */
function count_renders<K extends string>(
  path: string,
  name: K,
  renders: Record<K, number>,
  wrap: (render: Render) => Render | ReturnType<typeof memo>,
): void {
  vi.doMock(path, async (original) => {
    const actual = await original<Record<string, unknown>>();
    const exported = actual[name] as Render & { type?: Render };
    const render = exported.type ?? exported;
    const part = wrap((props: object) => {
      renders[name] += 1;
      return render(props);
    });
    return { ...actual, [name]: part };
  });
}

afterEach(() => {
  act(() => {
    for (const reactRoot of mounted.splice(0)) reactRoot.unmount();
  });
  vi.unstubAllGlobals();
  document.body.replaceChildren();
});

// Each case imports the whole application afresh, which takes a while on a busy machine; one
// import up front compiles the editor's many modules once, so the cases only re-run them.
beforeAll(async () => {
  await import("./app-root");
}, 120_000);

describe("AppRoot", { timeout: 30_000 }, () => {
  it("opens the first page, shows its title as text and applies the stored theme", async () => {
    const { root } = await render_page({ ...WORKSPACE, get_storage_info: () => null });
    expect(root.querySelector<HTMLTextAreaElement>(".nb-page-title")?.value).toBe("<b>Hello</b>");
    expect(root.querySelector(".nb-tree-title")?.textContent).toBe("<b>Hello</b>");
    expect(root.querySelector("b")).toBeNull();
    expect(document.documentElement.dataset.theme).toBe("sepia");
    expect(document.title).toBe("<b>Hello</b> - 栖页 (Quirlo)");
  });

  it.each([
    [
      { activeDataDir: "/home/someone/Documents/Quirlo/notes/data", isDefaultPortableDir: false },
      "📁 /.../notes/data",
    ],
    [
      { activeDataDir: "/opt/x/Quirlo-data", isDefaultPortableDir: true },
      "📁 便携目录 /opt/x/Quirlo-data",
    ],
    [{ activeDataDir: "", isDefaultPortableDir: true }, "📁 便携目录"],
  ])("shows the data folder %j in the status bar", async (storage, text) => {
    const { root } = await render_page({ ...WORKSPACE, get_storage_info: () => storage });
    const item = root.querySelector('.nb-statusbar [title^="数据存储目录"]');
    expect(item?.textContent).toBe(text);
  });

  it("keeps the page clicked while the last page is still being restored", async () => {
    const second = { ...PAGE, id: "p2", title: "Second", sortOrder: 1 };
    const { held, release } = gate();
    const { root } = await render_page({
      ...WORKSPACE,
      get_settings: () => ({ lastActivePageId: "p1" }),
      list_pages: () => [PAGE, second],
      // The restored page answers only after the user's click has been answered.
      get_page_detail: (args) =>
        args.id === "p1" ? held.then(() => detail(PAGE)) : detail(second),
    });
    const title = () => root.querySelector<HTMLTextAreaElement>(".nb-page-title")?.value;
    const row = [...root.querySelectorAll<HTMLElement>(".nb-tree-row")].find((element) =>
      element.textContent?.includes("Second"),
    )!;
    act(() => {
      row.click();
    });
    // The clicked page's answer lands first (a macrotask after its promises), then the restore's.
    await act(() => new Promise((resolve) => setTimeout(resolve, 20)));
    await act(async () => {
      release();
      await held;
    });
    for (let waited = 0; waited < 5000 && title() === undefined; waited += 20)
      await act(() => new Promise((resolve) => setTimeout(resolve, 20)));
    expect(title()).toBe("Second");
  });

  // The start-up password fails closed: without the settings it cannot know whether one is set.
  it("stays locked when the workspace's settings cannot be read", async () => {
    const { root } = await render_page({});
    for (
      let waited = 0;
      waited < 5000 && document.querySelector(".nb-app-lock") === null;
      waited += 20
    )
      await act(() => new Promise((resolve) => setTimeout(resolve, 20)));
    expect(document.querySelector(".nb-app-lock-text")?.textContent).toBe(
      "无法读取启动密码设置，窗口保持锁定。",
    );
    expect(root.querySelector(".nb-main-empty")).toBeNull();
  });

  it("adds a folder to the sidebar once, comparing paths normalised", async () => {
    const written: unknown[] = [];
    let picked: unknown = "/home/me/Notes/";
    const { root, calls } = await render_page({
      ...WORKSPACE,
      get_settings: () => ({ workspaceFolders: '[{"path":"/home/me/notes","name":"notes"}]' }),
      list_folder_entries: () => ({ path: "/x", entries: [], truncated: false }),
      set_watched_paths: () => null,
      pick_folder_dialog: () => {
        if (picked instanceof Error) throw picked;
        return picked;
      },
      set_setting: (args) => {
        if (args.key === "workspaceFolders") written.push(JSON.parse(String(args.value)));
        return null;
      },
    });
    const open_folder = async () => {
      await act(async () => {
        root.querySelector<HTMLButtonElement>('button[aria-label="打开文件夹"]')?.click();
        await new Promise((resolve) => setTimeout(resolve, 20));
      });
      return root.querySelector(".nb-toast")?.textContent ?? null;
    };
    expect(await open_folder()).toBe("「notes」已在侧栏中");
    picked = new Error("dialog broke");
    expect(await open_folder()).toBe("无法打开文件夹：dialog broke");
    picked = "/srv/Work";
    await open_folder();
    expect(written).toEqual([
      [
        { path: "/home/me/notes", name: "notes" },
        { path: "/srv/Work", name: "Work" },
      ],
    ]);
    expect(root.querySelector('[aria-label="Work"] .nb-tree-title')?.textContent).toBe("Work");
    expect(calls.filter((command) => command === "set_watched_paths")).toHaveLength(2);
  });
  it("applies a new page to the tree without reading every page again", async () => {
    const created = { ...PAGE, id: "p2", title: "Fresh", sortOrder: 1 };
    const { root, calls } = await render_page({
      ...WORKSPACE,
      create_page: () => created,
      get_page_detail: (args) => ({
        page: args.id === "p2" ? created : PAGE,
        blocks: [],
        breadcrumbs: [],
        backlinks: [],
        children: [],
      }),
    });
    calls.length = 0;
    await act(async () => {
      root.querySelector<HTMLButtonElement>(".nb-sidebar-quick-btn")?.click();
      await new Promise((resolve) => setTimeout(resolve, 20));
    });
    const titles = [...root.querySelectorAll(".nb-page-tree .nb-tree-title")].map(
      (node) => node.textContent,
    );
    expect(titles).toEqual(["<b>Hello</b>", "Fresh"]);
    expect(root.querySelector(".nb-page-tree .nb-tree-row.is-active")?.textContent).toContain(
      "Fresh",
    );
    expect(calls).toContain("create_page");
    expect(calls).not.toContain("list_pages");
    expect(calls).not.toContain("list_trashed_pages");
    // Nor the storage counts, which count every block of the workspace.
    expect(calls).not.toContain("get_storage_info");
  });

  it("shows a new page as the tree's current page from the create answer, before it is read", async () => {
    const { root, active, title, release_read } = await render_with_new_page();
    expect(active()).toBe("p1");
    act(() => root.querySelector<HTMLButtonElement>(".nb-sidebar-quick-btn")?.click());
    await until(() => active() === "p2");
    expect(title()?.value).toBe(PAGE.title);
    await release_read();
    await until(() => title()?.value === "Fresh");
    expect(active()).toBe("p2");
  });

  it("shows a new page in the tree in the click's own task, while the back end makes it", async () => {
    const created = { ...PAGE, id: "p2", title: "Fresh", sortOrder: 1 };
    const { held, release } = gate();
    const { root, calls } = await render_page({
      ...WORKSPACE,
      create_page: () => held.then(() => created),
      get_page_detail: (args) => detail(args.id === "p2" ? created : PAGE),
    });
    const rows = () =>
      [...root.querySelectorAll(".nb-page-tree .nb-tree-row")].map((row) => ({
        id: row.getAttribute("data-page-row-id"),
        title: row.querySelector(".nb-tree-title")?.textContent,
        active: row.classList.contains("is-active"),
      }));
    act(() => root.querySelector<HTMLButtonElement>(".nb-sidebar-quick-btn")?.click());
    const [, shown] = rows();
    expect(rows()).toHaveLength(2);
    expect(shown?.id).toMatch(/^pending:/);
    expect(shown).toMatchObject({ title: "无标题", active: true });
    // Its row does nothing until the page is made: there is nothing to read yet.
    const reads = calls.filter((command) => command === "get_page_detail").length;
    await act(async () => {
      root.querySelector<HTMLElement>(".nb-tree-row.is-active")?.click();
      await Promise.resolve();
    });
    expect(calls.filter((command) => command === "get_page_detail")).toHaveLength(reads);
    expect(rows()[1]).toEqual(shown);
    await act(async () => {
      release();
      await held;
    });
    await until(() => root.querySelector<HTMLTextAreaElement>(".nb-page-title")?.value === "Fresh");
    expect(rows()).toEqual([
      { id: "p1", title: PAGE.title, active: false },
      { id: "p2", title: "Fresh", active: true },
    ]);
  });

  it("takes the new page's row away when the back end fails to make it", async () => {
    const { held, release } = gate();
    const { root } = await render_page({
      ...WORKSPACE,
      // eslint-disable-next-line @typescript-eslint/prefer-promise-reject-errors
      create_page: () => held.then(() => Promise.reject("SQLite error: disk I/O error")),
    });
    const ids = () =>
      [...root.querySelectorAll(".nb-page-tree .nb-tree-row")].map((row) =>
        row.getAttribute("data-page-row-id"),
      );
    act(() => root.querySelector<HTMLButtonElement>(".nb-sidebar-quick-btn")?.click());
    expect(ids()).toEqual(["p1", expect.stringMatching(/^pending:/)]);
    await act(async () => {
      release();
      await held;
    });
    await until(() => ids().length === 1);
    expect(ids()).toEqual(["p1"]);
    expect(root.querySelector(".nb-tree-row.is-active")?.getAttribute("data-page-row-id")).toBe(
      "p1",
    );
    await until(() => root.querySelector(".nb-toast") !== null);
    expect(root.querySelector(".nb-toast")?.textContent).toContain("disk I/O error");
  });

  it("shows a new page in the tree before it asks for the page's read", async () => {
    const created = { ...PAGE, id: "p2", title: "Fresh", sortOrder: 1 };
    const shownAtRead: (string | null | undefined)[] = [];
    let root: HTMLElement | null = null;
    const active = () =>
      root?.querySelector(".nb-page-tree .nb-tree-row.is-active")?.getAttribute("data-page-row-id");
    ({ root } = await render_page({
      ...WORKSPACE,
      create_page: () => created,
      get_page_detail: (args) => {
        if (args.id === "p2") shownAtRead.push(active());
        return detail(args.id === "p2" ? created : PAGE);
      },
    }));
    act(() => root?.querySelector<HTMLButtonElement>(".nb-sidebar-quick-btn")?.click());
    await until(() => shownAtRead.length > 0);
    expect(shownAtRead).toEqual(["p2"]);
  });

  it("renders neither the open page's view nor its editor when a new page joins the tree", async () => {
    const renders = { PageEditor: 0, PageHeader: 0, PageExtras: 0 };
    // Counted each time their host renders them: none of them is a memo of its own.
    for (const [path, name] of [
      ["../editor/page-editor", "PageEditor"],
      ["./page-header", "PageHeader"],
      ["./page-extras", "PageExtras"],
    ] as const) {
      count_renders(path, name, renders, (part) => part);
    }
    try {
      const { root, active, title, release_read } = await render_with_new_page(() => ({
        ...detail(PAGE),
        blocks: [block_with({ id: "b1", pageId: "p1", content: "text" })],
      }));
      // The editor's code arrives after the window's first paint.
      await until(() => renders.PageEditor > 0 && title()?.value === PAGE.title);
      Object.assign(renders, { PageEditor: 0, PageHeader: 0, PageExtras: 0 });
      act(() => root.querySelector<HTMLButtonElement>(".nb-sidebar-quick-btn")?.click());
      await until(() => active() === "p2");
      expect(renders).toEqual({ PageEditor: 0, PageHeader: 0, PageExtras: 0 });
      // The new page still opens, with its title focused.
      await release_read();
      await until(() => title()?.value === "Fresh");
      expect(document.activeElement).toBe(title());
    } finally {
      vi.doUnmock("../editor/page-editor");
      vi.doUnmock("./page-header");
      vi.doUnmock("./page-extras");
    }
  }, 120_000);

  it("renders no tree row, tab strip or status bar when a key changes a block of the open page, nor a tree row for its save", async () => {
    const renders = { TreeRow: 0, TabBar: 0, StatusBar: 0 };
    const editor: { callbacks: EditorRowCallbacks | null } = { callbacks: null };
    // The count wraps each part's render in a memo, as the part itself is meant to be.
    const counted = (path: string, name: keyof typeof renders) =>
      count_renders(path, name, renders, memo);
    counted("./sidebar/page-tree-row", "TreeRow");
    counted("./tabs/tab-bar", "TabBar");
    counted("./status/status-bar", "StatusBar");
    vi.doMock("../editor/core/rich-text-body", () => ({
      RichTextBody: (props: BlockBodyProps) => {
        editor.callbacks = props.callbacks;
        return <div>{props.block.content}</div>;
      },
    }));
    try {
      const child = { ...PAGE, id: "p2", parentId: "p1", title: "Child" };
      const openTabs = {
        tabs: [
          { kind: "page", id: "p1" },
          { kind: "page", id: "p2" },
        ],
        active: 0,
      };
      const { root, calls } = await render_page({
        ...WORKSPACE,
        get_settings: () => ({ openTabs: JSON.stringify(openTabs) }),
        get_storage_info: () => ({ activeDataDir: "/data", isDefaultPortableDir: false }),
        save_page_blocks: () => [],
        list_pages: () => [PAGE, child],
        get_page_detail: () => ({
          page: PAGE,
          blocks: [block_with({ id: "b1", pageId: "p1", content: "text" })],
          breadcrumbs: [],
          backlinks: [],
          children: [],
        }),
      });
      // The editor's code arrives after the window's first paint; on a busy machine that can take
      // many seconds, so only the test's own time-out guards this wait.
      while (editor.callbacks === null) {
        await act(() => new Promise((resolve) => setTimeout(resolve, 20)));
      }
      expect(root.querySelectorAll(".nb-page-tree .nb-tree-row")).toHaveLength(2);
      expect(root.querySelectorAll("[data-tab-key]")).toHaveLength(2);
      expect(root.querySelector(".nb-statusbar")).not.toBeNull();
      expect(Math.min(renders.TreeRow, renders.TabBar, renders.StatusBar)).toBeGreaterThan(0);
      Object.assign(renders, { TreeRow: 0, TabBar: 0, StatusBar: 0 });
      // The first key starts a save, which the status bar shows; later keys change nothing it shows.
      act(() => editor.callbacks?.onContentChange("b1", "text typed"));
      expect(root.querySelector('[data-testid="status-save"]')?.textContent).toBe(
        "正在写入本地磁盘...",
      );
      expect(renders).toEqual({ TreeRow: 0, TabBar: 0, StatusBar: 1 });
      Object.assign(renders, { TreeRow: 0, TabBar: 0, StatusBar: 0 });
      for (const text of ["text typed more", "text typed more still"]) {
        act(() => editor.callbacks?.onContentChange("b1", text));
      }
      expect(root.querySelector(".nb-page-view")?.textContent).toContain("text typed more still");
      expect(renders).toEqual({ TreeRow: 0, TabBar: 0, StatusBar: 0 });
      // The save's answer moves the listed page's time, which no row shows.
      await until(
        () =>
          calls.includes("save_page_blocks") &&
          root.querySelector('[data-testid="status-save"]')?.textContent !== "正在写入本地磁盘...",
      );
      expect(renders.TreeRow).toBe(0);
      expect(root.querySelectorAll(".nb-page-tree .nb-tree-row")).toHaveLength(2);
    } finally {
      vi.doUnmock("./sidebar/page-tree-row");
      vi.doUnmock("./tabs/tab-bar");
      vi.doUnmock("./status/status-bar");
      vi.doUnmock("../editor/core/rich-text-body");
    }
  }, 120_000);
});
