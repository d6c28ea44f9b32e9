// @vitest-environment happy-dom
import { install_host, use_fresh_browser } from "./browser-fixture";
import { describe, expect, it, vi } from "vitest";
import { browser_invoke } from "./router";
import { STORAGE_WRITE_FAILED, utf8_length } from "./local-store";
import { seed_store } from "./seed";
import { page_versions } from "./tab-merge";
import {
  LEGACY_WORKSPACE_KEY,
  REPLACED_PAGES_KEY,
  UNREADABLE_WORKSPACE_KEY,
  WORKSPACE_KEY,
  browser_store_size,
  load_browser_store,
} from "./workspace-store";
import type { Block, Page, PageDetail } from "../types";
import { test_page } from "../../editor/markdown/test-pages";
import { block_with } from "../../editor/model/test-blocks";

function stored_titles(): string[] {
  const text = localStorage.getItem(WORKSPACE_KEY) ?? "{}";
  return (JSON.parse(text) as { pages: Page[] }).pages.map((page) => page.title);
}

function document_with(title: string): string {
  const store = seed_store();
  (store.pages[0] as Page).title = title;
  return JSON.stringify(store);
}

use_fresh_browser();

describe("loading the workspace", () => {
  it("seeds a fresh browser with the welcome page, fourteen blocks and four settings", async () => {
    const detail = (await browser_invoke("get_page_detail", { id: "page-welcome" })) as PageDetail;
    expect(detail.page.title).toBe("欢迎使用 栖页 (Quirlo)");
    expect(detail.blocks.map((block) => block.sortOrder)).toEqual([...Array(14).keys()]);
    expect(detail.blocks[12]?.props).toMatchObject({ collapsed: true });
    expect(await browser_invoke("get_settings", {})).toEqual({
      theme: "light",
      fontStyle: "sans",
      fullWidth: "true",
      "appearance.adaptiveWidth": "true",
    });
    expect(stored_titles()).toEqual(["欢迎使用 栖页 (Quirlo)"]);
  });

  it.each([
    [
      "the earlier welcome title is renamed and saved",
      "欢迎使用 Vorpen Desktop",
      "欢迎使用 栖页 (Quirlo)",
    ],
    ["any other title is left alone", "我的首页", "我的首页"],
  ])("%s", (_, stored, expected) => {
    localStorage.setItem(WORKSPACE_KEY, document_with(stored));
    expect(load_browser_store().pages[0]?.title).toBe(expected);
    expect(stored_titles()).toEqual([expected]);
  });

  it("moves the legacy key to the current one", () => {
    localStorage.setItem(LEGACY_WORKSPACE_KEY, document_with("旧工作区"));
    expect(load_browser_store().pages[0]?.title).toBe("旧工作区");
    expect(localStorage.getItem(LEGACY_WORKSPACE_KEY)).toBeNull();
    expect(stored_titles()).toEqual(["旧工作区"]);
  });

  it("prefers the host copy and writes to both", async () => {
    localStorage.setItem(WORKSPACE_KEY, document_with("本地副本"));
    const written: string[] = [];
    install_host({
      platform: "harmonyos-pc",
      readStorage: () => document_with("宿主副本"),
      writeStorage: (text: string) => written.push(text) > 0,
    });
    expect(load_browser_store().pages[0]?.title).toBe("宿主副本");
    await browser_invoke("set_setting", { key: "theme", value: "dark" });
    expect(written).toHaveLength(1);
    expect(stored_titles()).toEqual(["宿主副本"]);
  });

  it.each([
    ["bad JSON", "{not json"],
    ["no page list", '{"pages": 3}'],
  ])("keeps an unreadable document (%s) under a side key before seeding", (_, text) => {
    localStorage.setItem(WORKSPACE_KEY, text);
    expect(load_browser_store().pages[0]?.id).toBe("page-welcome");
    expect(localStorage.getItem(UNREADABLE_WORKSPACE_KEY)).toBe(text);
    expect(stored_titles()).toEqual(["欢迎使用 栖页 (Quirlo)"]);
  });

  it("never writes the seed over an unreadable document it could not set aside", async () => {
    localStorage.setItem(WORKSPACE_KEY, "{broken");
    const setItem = vi.spyOn(localStorage, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    expect(load_browser_store().pages[0]?.id).toBe("page-welcome");
    await expect(browser_invoke("set_setting", { key: "a", value: "b" })).rejects.toThrow(
      STORAGE_WRITE_FAILED,
    );
    expect(localStorage.getItem(WORKSPACE_KEY)).toBe("{broken");
    setItem.mockRestore();
    await browser_invoke("set_setting", { key: "a", value: "b" });
    expect(localStorage.getItem(UNREADABLE_WORKSPACE_KEY)).toBe("{broken");
    expect(stored_titles()).toEqual(["欢迎使用 栖页 (Quirlo)"]);
  });
});

describe("failed writes", () => {
  it("reject the command, and the next successful write stores every change", async () => {
    load_browser_store();
    const setItem = vi.spyOn(localStorage, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    await expect(browser_invoke("create_page", { input: { title: "配额" } })).rejects.toThrow(
      STORAGE_WRITE_FAILED,
    );
    setItem.mockRestore();
    await browser_invoke("create_page", { input: { title: "之后" } });
    expect(stored_titles()).toEqual(["欢迎使用 栖页 (Quirlo)", "配额", "之后"]);
  });

  it("follow the host's answer when a host keeps the store", async () => {
    install_host({
      platform: "harmonyos-pc",
      readStorage: () => null,
      writeStorage: () => false,
    });
    load_browser_store();
    await expect(browser_invoke("set_setting", { key: "k", value: "v" })).rejects.toThrow(
      STORAGE_WRITE_FAILED,
    );
  });
});

describe("settings written again", () => {
  it("store nothing while storage holds the value, and everything after a failed write", async () => {
    await browser_invoke("set_setting", { key: "lastActivePageId", value: "page-welcome" });
    const setItem = vi.spyOn(localStorage, "setItem");
    await browser_invoke("set_setting", { key: "lastActivePageId", value: "page-welcome" });
    expect(setItem).not.toHaveBeenCalled();

    setItem.mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    await expect(browser_invoke("create_page", { input: { title: "未存" } })).rejects.toThrow(
      STORAGE_WRITE_FAILED,
    );
    setItem.mockRestore();
    await browser_invoke("set_setting", { key: "lastActivePageId", value: "page-welcome" });
    expect(stored_titles()).toEqual(["欢迎使用 栖页 (Quirlo)", "未存"]);
  });
});

describe("the document's size", () => {
  it.each([
    ["ASCII", "plain text"],
    ["two-byte letters", "größe ñ"],
    ["CJK", "栖页笔记"],
    ["emoji as surrogate pairs", "📄🏠 x"],
    ["a lone high surrogate", "a\ud83d"],
    ["a lone low surrogate before text", "\ude00b"],
    ["reversed pair", "\ude00\ud83d"],
    ["empty", ""],
  ])("counts UTF-8 bytes like the encoder (%s)", (_, text) => {
    expect(utf8_length(text)).toBe(new TextEncoder().encode(text).length);
  });

  it("is the size of the stored document when storage was asked, even when read later", async () => {
    const stored = () => new Blob([localStorage.getItem(WORKSPACE_KEY) ?? ""]).size;
    load_browser_store();
    expect(browser_store_size()()).toBe(stored());
    const before = stored();
    const info = (await browser_invoke("get_storage_info", {})) as { dbSizeBytes: number };
    await browser_invoke("create_page", { input: { title: "页 📄 \ud83d" } });
    expect(info.dbSizeBytes).toBe(before);
    expect(JSON.parse(JSON.stringify(info))).toMatchObject({ dbSizeBytes: before });
    expect(browser_store_size()()).toBe(stored());
    expect(stored()).toBeGreaterThan(before);
  });
});

/** The document as a whole parse reads it: the plain computation the parts must agree with. */
function read_whole(text: string): Record<string, unknown> {
  const value = JSON.parse(text) as Record<string, unknown>;
  const list = (key: string): unknown[] =>
    Array.isArray(value[key]) ? (value[key] as unknown[]) : [];
  const record = (key: string) =>
    typeof value[key] === "object" && value[key] !== null && !Array.isArray(value[key])
      ? value[key]
      : {};
  return {
    pages: value.pages,
    blocks: list("blocks"),
    pageLinks: list("pageLinks"),
    dbMeta: record("dbMeta"),
    dbColumns: list("dbColumns"),
    dbRows: list("dbRows"),
    settings: record("settings"),
  };
}

function page(id: string, extra: Record<string, unknown> = {}): Page {
  return test_page(id, `标题 ${id}`, extra);
}

function block(id: string, pageId: string, props: Record<string, unknown> = {}): Block {
  return block_with({ id, pageId, content: `正文 ${id}`, props });
}

// Names of members inside nested values and inside strings, where a cut must never be taken.
const TRICKY_TITLE = 'a","blocks":[1],"settings":{"x":"y"},"z":"';
const WRITTEN = {
  pages: [page("p1", { title: TRICKY_TITLE }), page("p2", { isTrashed: true })],
  blocks: [
    block("b1", "p1", { blocks: [1], settings: { theme: "dark" } }),
    block("b2", "p2"),
    block("b3", "p1"),
  ],
  pageLinks: [{ sourcePageId: "p1", targetPageId: "p2", excerpt: ',"settings":{}' }],
  dbMeta: { p1: { activeView: "table", groupByColId: null } },
  dbColumns: [{ id: "c1", pageId: "p1", name: "名称" }],
  dbRows: [{ id: "r1", pageId: "p1", cells: { c1: { settings: {}, blocks: [] } } }],
  settings: { theme: "dark", lastActivePageId: "p1" },
};

describe("reading the stored document in parts", () => {
  it.each([
    ["as the store writes it", JSON.stringify(WRITTEN)],
    [
      "with a page holding a nested member named blocks",
      JSON.stringify({ ...WRITTEN, pages: [page("p1", { meta: { x: 1, blocks: [2] } })] }),
    ],
    [
      "with members after the settings holding one named settings",
      JSON.stringify({
        pages: WRITTEN.pages,
        blocks: WRITTEN.blocks,
        settings: {},
        dbRows: WRITTEN.dbRows,
      }),
    ],
    [
      "with members missing or of the wrong kind",
      '{"pages":[],"blocks":3,"dbMeta":[],"pageLinks":null,"settings":{"theme":"dark"}}',
    ],
    [
      "with a member between the pages and the blocks",
      '{"pages":[],"dbRows":[1],"blocks":[],"settings":{}}',
    ],
    [
      "with the settings twice",
      '{"pages":[],"blocks":[],"settings":{"a":"1"},"settings":{"b":"2"}}',
    ],
  ])("reads the same workspace as a whole parse, %s", async (_, text) => {
    localStorage.setItem(WORKSPACE_KEY, text);
    const store = load_browser_store();
    expect(await browser_invoke("get_settings", {})).toEqual(read_whole(text).settings);
    expect(structuredClone(store)).toEqual(read_whole(text));
    // Written back, the document keeps every member.
    await browser_invoke("set_setting", { key: "k", value: "v" });
    const written = read_whole(localStorage.getItem(WORKSPACE_KEY) ?? "");
    expect(written).toEqual({
      ...read_whole(text),
      settings: { ...(read_whole(text).settings as object), k: "v" },
    });
  });

  it("keeps a document whose blocks are damaged, and shows its pages", async () => {
    const text = `{"pages":${JSON.stringify([page("p1")])},"blocks":[{broken,"settings":{"theme":"dark"}}`;
    localStorage.setItem(WORKSPACE_KEY, text);
    const pages = (await browser_invoke("list_pages", {})) as Page[];
    expect(pages.map((entry) => entry.id)).toEqual(["p1"]);
    expect(localStorage.getItem(UNREADABLE_WORKSPACE_KEY)).toBeNull();
    const detail = (await browser_invoke("get_page_detail", { id: "p1" })) as PageDetail;
    expect(detail.blocks).toEqual([]);
    expect(localStorage.getItem(UNREADABLE_WORKSPACE_KEY)).toBe(text);
    await browser_invoke("set_setting", { key: "theme", value: "dark" });
    expect(stored_titles()).toEqual(["标题 p1"]);
    expect(localStorage.getItem(UNREADABLE_WORKSPACE_KEY)).toBe(text);
  });

  it("never writes over damaged blocks it could not set aside", async () => {
    const text = `{"pages":${JSON.stringify([page("p1")])},"blocks":[{broken,"settings":{}}`;
    localStorage.setItem(WORKSPACE_KEY, text);
    load_browser_store();
    // A second copy of the document does not fit; the document itself would.
    const write = (key: string, value: string) =>
      Storage.prototype.setItem.call(localStorage, key, value);
    const setItem = vi.spyOn(localStorage, "setItem").mockImplementation((key, value) => {
      if (key === UNREADABLE_WORKSPACE_KEY) throw new DOMException("full", "QuotaExceededError");
      write(key, value);
    });
    // Only writing the document reads its blocks here.
    await expect(browser_invoke("set_setting", { key: "a", value: "b" })).rejects.toThrow(
      STORAGE_WRITE_FAILED,
    );
    expect(localStorage.getItem(WORKSPACE_KEY)).toBe(text);
    setItem.mockRestore();
    await browser_invoke("create_page", { input: { title: "新页" } });
    expect(localStorage.getItem(UNREADABLE_WORKSPACE_KEY)).toBe(text);
    expect(stored_titles()).toEqual(["标题 p1", "新页"]);
  });

  it("counts the live blocks as they were when storage was asked", async () => {
    localStorage.setItem(WORKSPACE_KEY, JSON.stringify(WRITTEN));
    const info = (await browser_invoke("get_storage_info", {})) as { blockCount: number };
    await browser_invoke("upsert_block", {
      block: { pageId: "p1", blockType: "paragraph", content: "新" },
    });
    expect(info.blockCount).toBe(2);
    const again = (await browser_invoke("get_storage_info", {})) as { blockCount: number };
    expect(again.blockCount).toBe(3);
  });
});

describe("two tabs of one browser", () => {
  type Doc = { pages: Page[]; blocks: Block[]; settings: Record<string, string> };
  const stored_doc = () => JSON.parse(localStorage.getItem(WORKSPACE_KEY) ?? "{}") as Doc;
  const block_texts = (doc: Doc, pageId: string) =>
    doc.blocks.filter((block) => block.pageId === pageId).map((block) => block.content);
  const write_blocks = (pageId: string, content: string) =>
    browser_invoke("save_page_blocks", {
      pageId,
      blocks: [
        { id: `${pageId}-b`, blockType: "paragraph", content, plainText: content, props: {} },
      ],
    });
  /** Another tab's save: the stored document changed by `edit`, with or without its event. */
  const other_tab_saves = (edit: (doc: Doc) => void, event = false) => {
    const doc = stored_doc();
    edit(doc);
    const text = JSON.stringify(doc);
    localStorage.setItem(WORKSPACE_KEY, text);
    if (event)
      window.dispatchEvent(new StorageEvent("storage", { key: WORKSPACE_KEY, newValue: text }));
  };
  const set_content = (pageId: string, content: string) => (doc: Doc) => {
    doc.blocks = doc.blocks.filter((block) => block.pageId !== pageId);
    doc.blocks.push({
      ...block_with({ id: `${pageId}-other`, content }),
      pageId,
      plainText: content,
    });
  };
  const two_pages = async () => {
    const x = (await browser_invoke("create_page", { input: { title: "X" } })) as Page;
    const y = (await browser_invoke("create_page", { input: { title: "Y" } })) as Page;
    return [x.id, y.id] as const;
  };

  it("a save writes this tab's page into the other tab's write, never its stale copy over it", async () => {
    const [x, y] = await two_pages();
    other_tab_saves(set_content(x, "from the other tab"));
    other_tab_saves((doc) => (doc.settings.theme = "dark"));
    await write_blocks(y, "from this tab");
    const doc = stored_doc();
    expect(block_texts(doc, x)).toEqual(["from the other tab"]);
    expect(block_texts(doc, y)).toEqual(["from this tab"]);
    expect(doc.settings.theme).toBe("dark");
    expect(localStorage.getItem(REPLACED_PAGES_KEY)).toBeNull();
  });

  it("takes another tab's write when it is told of it, and asks the window to show it", async () => {
    const [x] = await two_pages();
    const changed = vi.fn();
    window.addEventListener("quirlo:workspace-changed", changed);
    try {
      other_tab_saves(set_content(x, "seen here"), true);
      const detail = (await browser_invoke("get_page_detail", { id: x })) as PageDetail;
      expect(detail.blocks.map((block) => block.content)).toEqual(["seen here"]);
      expect(changed).toHaveBeenCalledTimes(1);
    } finally {
      window.removeEventListener("quirlo:workspace-changed", changed);
    }
  });

  it("on one page, the last save wins and the tab whose edit it replaced is told", async () => {
    const [x] = await two_pages();
    other_tab_saves(set_content(x, "their edit"));
    const theirs = page_versions(JSON.parse(localStorage.getItem(WORKSPACE_KEY) ?? "") as never);
    await write_blocks(x, "my edit");
    expect(block_texts(stored_doc(), x)).toEqual(["my edit"]);
    const marker = JSON.parse(localStorage.getItem(REPLACED_PAGES_KEY) ?? "{}") as unknown;
    expect(marker).toEqual({ pages: [{ id: x, title: "X", version: theirs.get(x) }] });

    // This tab's edit replaced in turn: only a marker naming the version it holds tells it.
    const toasts: unknown[] = [];
    const on_toast = (event: Event) => toasts.push((event as CustomEvent).detail);
    window.addEventListener("quirlo:toast", on_toast);
    try {
      const mine = page_versions(load_browser_store()).get(x);
      for (const version of ["other", mine]) {
        const newValue = JSON.stringify({ pages: [{ id: x, title: "X", version }] });
        window.dispatchEvent(new StorageEvent("storage", { key: REPLACED_PAGES_KEY, newValue }));
      }
      expect(toasts).toEqual(["另一个标签页的保存替换了你对「X」的修改"]);
    } finally {
      window.removeEventListener("quirlo:toast", on_toast);
    }
  });
});
