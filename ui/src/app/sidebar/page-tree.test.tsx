// @vitest-environment happy-dom
import { act, createRef } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { group_children } from "../../lib/page-tree";
import { test_page } from "../../lib/test-page";
import { next_lines, PageTree, visible_lines, type PageTreeProps } from "./page-tree";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}

const page = (id: string, parentId: string | null = null) => test_page(id, { parentId });

// a ─ a1 ─ a1x        b ─ b1        c
//   └ a2
const PAGES = [
  page("a"),
  page("a1", "a"),
  page("a1x", "a1"),
  page("a2", "a"),
  page("b"),
  page("b1", "b"),
  page("c"),
];
const GROUPS = group_children(PAGES, "manual", []);

const shape = (lines: ReturnType<typeof visible_lines>) =>
  lines.map((line) => `${line.page.id}:${line.depth}${line.open ? "+" : ""}`);

afterEach(() => vi.unstubAllGlobals());

describe("next_lines", () => {
  it.each<[string, string[], string[]]>([
    ["opening a node", [], ["a"]],
    ["opening a node whose child was left open", ["a1"], ["a", "a1"]],
    ["closing a node with an open child", ["a", "a1"], ["a1"]],
    ["closing one node and opening another", ["a", "a1"], ["a1", "b"]],
    ["opening a node under a closed one", ["b"], ["b", "a1"]],
    ["opening a node without children", [], ["c"]],
    ["opening and closing everything", ["a", "a1", "b"], []],
  ])("%s shows what a walk of the tree shows", (_name, before, after) => {
    const previous = {
      groups: GROUPS,
      expanded: new Set(before),
      lines: visible_lines(GROUPS, new Set(before)),
    };
    const patched = next_lines(previous, GROUPS, new Set(after));
    expect(shape(patched)).toEqual(shape(visible_lines(GROUPS, new Set(after))));
    expect(shape(previous.lines)).toEqual(shape(visible_lines(GROUPS, new Set(before))));
  });

  it("opens a node among thousands of top-level pages without walking them", () => {
    const pages = Array.from({ length: 5000 }, (_, index) => page(`top-${index}`));
    pages.push(page("child", "top-2500"), page("grandchild", "child"));
    const groups = group_children(pages, "manual", []);
    const previous = {
      groups,
      expanded: new Set<string>(),
      lines: visible_lines(groups, new Set()),
    };
    const lookups = vi.spyOn(groups, "get");
    const lines = next_lines(previous, groups, new Set(["top-2500"]));
    expect(lookups.mock.calls.length).toBeLessThan(5);
    expect(lines).toHaveLength(5001);
    expect(lines[2501]).toMatchObject({ page: { id: "child" }, depth: 1, hasChildren: true });
    expect(lines[2499]).toBe(previous.lines[2499]);
  });
});

describe("PageTree", () => {
  it("reads no layout while rendering an opened page, and measures in the next frame", () => {
    globalThis.IS_REACT_ACT_ENVIRONMENT = true;
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) =>
      frames.push(callback),
    );
    vi.stubGlobal("cancelAnimationFrame", (id: number) => {
      frames[id - 1] = () => {};
    });
    const scroller = document.createElement("div");
    document.body.append(scroller);
    const scrollRef = createRef<HTMLElement>() as { current: HTMLElement | null };
    scrollRef.current = scroller;
    const props: PageTreeProps = {
      groups: GROUPS,
      activePageId: null,
      pinned: [],
      expanded: new Set(),
      renamingId: null,
      menuPageId: null,
      scrollRef,
      shown: true,
      onToggleExpanded: () => {},
      onOpen: () => {},
      onMenu: () => {},
      onNewChild: () => {},
      onRenameDone: () => {},
      onMove: () => {},
    };
    const root = createRoot(scroller);
    act(() => root.render(<PageTree {...props} />));
    const reads = vi.spyOn(HTMLElement.prototype, "getBoundingClientRect");
    frames.length = 0;

    act(() => root.render(<PageTree {...props} activePageId="a" expanded={new Set(["a"])} />));
    expect(reads).not.toHaveBeenCalled();
    expect(scroller.querySelector(".nb-tree-item[aria-expanded=true]")).not.toBeNull();
    expect(scroller.querySelectorAll(".nb-tree-row")).toHaveLength(5);

    act(() => frames.splice(0).forEach((frame) => frame(0)));
    expect(reads).toHaveBeenCalled();
    act(() => root.unmount());
    scroller.remove();
  });
});
