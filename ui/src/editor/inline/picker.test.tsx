// @vitest-environment happy-dom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Page } from "../../lib/types";
import { place_floating_menu } from "../model/menu-placement";
import { WIKI_PICKER_SIZE, WikiLinkPicker, type WikiLinkPickerProps } from "./wiki-link-picker";
import { wiki_link_candidates } from "./wiki-link-candidates";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}

const page = (id: string, title: string, updatedAt: string, extra: Partial<Page> = {}): Page => ({
  id,
  parentId: null,
  title,
  icon: "",
  cover: null,
  pageType: "document",
  isFavorite: false,
  isTrashed: false,
  sortOrder: 0,
  createdAt: updatedAt,
  updatedAt,
  ...extra,
});

const PAGES = [
  page("old", "Plan old", "2024-01-01T00:00:00+00:00"),
  page("new", "plan NEW", "2024-03-01T00:00:00+00:00"),
  page("fav", "Favourite plan", "2023-01-01T00:00:00+00:00", { isFavorite: true }),
  page("here", "Plan here", "2025-01-01T00:00:00+00:00"),
  page("gone", "Plan gone", "2025-01-01T00:00:00+00:00", { isTrashed: true }),
  page("blank", " ", "2022-01-01T00:00:00+00:00"),
];

const ids = (pages: readonly Page[]) => pages.map((item) => item.id);

describe("wiki_link_candidates", () => {
  it.each([
    ["", false, ["fav", "new", "old", "blank"], null],
    ["PLAN", true, ["fav", "new", "old", "here"], "PLAN"],
    [" plan new ", true, ["new"], null],
    ["无标", false, ["blank"], null],
    ["zzz", true, [], "zzz"],
    ["zzz", false, [], null],
    ["   ", true, ["fav", "new", "old", "blank"], null],
  ])("%j (create %s)", (query, canCreate, expected, create) => {
    const found = wiki_link_candidates(PAGES, query, "here", canCreate);
    expect(ids(found.pages)).toEqual(expected);
    expect(found.create).toBe(create);
  });
});

describe("place_floating_menu", () => {
  const viewport = { width: 1000, height: 800 };
  it.each([
    [
      { x: 100, y: 100, bottom: 120 },
      { x: 100, y: 126 },
    ],
    [
      { x: 900, y: 100, bottom: 120 },
      { x: 680, y: 126 },
    ],
    [
      { x: 0, y: 600, bottom: 620 },
      { x: 12, y: 284 },
    ],
    [
      { x: 10, y: 200, bottom: 700 },
      { x: 12, y: 680 },
    ],
  ])("%j", (anchor, expected) => {
    expect(place_floating_menu(anchor, WIKI_PICKER_SIZE, viewport)).toEqual(expected);
  });
});

describe("WikiLinkPicker", () => {
  let container: HTMLDivElement;
  afterEach(() => container.remove());

  function render(props: Partial<WikiLinkPickerProps>) {
    globalThis.IS_REACT_ACT_ENVIRONMENT = true;
    container = document.createElement("div");
    document.body.append(container);
    const handlers = { onChoosePage: vi.fn(), onChooseCreate: vi.fn(), onClose: vi.fn() };
    act(() =>
      createRoot(container).render(
        <WikiLinkPicker
          open
          query=""
          anchor={null}
          pages={PAGES}
          currentPageId="here"
          canCreate
          {...handlers}
          {...props}
        />,
      ),
    );
    return handlers;
  }
  const key = (name: string) =>
    act(() => {
      window.dispatchEvent(new KeyboardEvent("keydown", { key: name, cancelable: true }));
    });

  it("moves with the arrows, wraps around and chooses with Enter", () => {
    const handlers = render({ query: "plan" });
    expect(container.textContent).toContain("链接至页面: [[plan");
    expect(container.textContent).toContain("★ 收藏");
    key("ArrowUp");
    expect(container.querySelector('[aria-selected="true"]')?.textContent).toContain(
      "新建子页面「plan」",
    );
    key("Enter");
    expect(handlers.onChooseCreate).toHaveBeenCalledWith("plan");
    key("ArrowDown");
    key("Tab");
    expect(handlers.onChoosePage).toHaveBeenCalledWith(expect.objectContaining({ id: "fav" }));
    key("Escape");
    expect(handlers.onClose).toHaveBeenCalled();
  });

  it("reads no page while closed", () => {
    const pages = PAGES.map((page) => ({ ...page }));
    const read = vi.spyOn(pages, "filter");
    render({ open: false, pages });
    expect(container.textContent).toBe("");
    expect(read).not.toHaveBeenCalled();
  });

  it("chooses on mouse-down and closes on a mouse-down outside", () => {
    const handlers = render({});
    const entry = container.querySelectorAll('[role="option"]')[1];
    act(() => {
      entry?.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true }));
    });
    expect(handlers.onChoosePage).toHaveBeenCalledWith(expect.objectContaining({ id: "new" }));
    act(() => {
      document.body.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    });
    expect(handlers.onClose).toHaveBeenCalled();
  });

  it("says when nothing matches", () => {
    render({ query: "zzz", canCreate: false });
    expect(container.textContent).toContain("未找到匹配的页面");
    expect(container.textContent).not.toContain("继续输入名称可新建子页面");
  });
});
