// @vitest-environment happy-dom
import { install_host, use_fresh_browser } from "./browser-fixture";
import { describe, expect, it, vi } from "vitest";
import { browser_invoke } from "./router";
import { STORAGE_WRITE_FAILED, utf8_length } from "./local-store";
import { seed_store } from "./seed";
import {
  LEGACY_WORKSPACE_KEY,
  UNREADABLE_WORKSPACE_KEY,
  WORKSPACE_KEY,
  browser_store_size,
  load_browser_store,
} from "./workspace-store";
import type { Page, PageDetail } from "../types";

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
