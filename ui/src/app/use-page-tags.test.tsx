// @vitest-environment happy-dom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { added, edited, removed, test_page, type ListChange } from "../lib/test-page";
import type { Block, Page, PageTag } from "../lib/types";
import { TagWatch, usePageTags, type OpenPage } from "./use-page-tags";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}

const listed = vi.fn((): Promise<PageTag[]> => Promise.resolve([]));
vi.mock("../lib/commands/pages", () => ({ list_page_tags: () => listed() }));

function block(id: string, plainText: string, blockType = "paragraph"): Block {
  return {
    id,
    pageId: "a",
    blockType,
    content: plainText,
    plainText,
    sortOrder: 0,
    createdAt: "2024-01-01T00:00:00+00:00",
    updatedAt: "2024-01-01T00:00:00+00:00",
    props: {},
  };
}

const start: Page[] = [test_page("a"), test_page("b"), test_page("c")];

afterEach(() => {
  vi.useRealTimers();
  listed.mockClear();
});

describe("the sidebar's tags", () => {
  it("are read at load and again only after a change of tags, not after opening or saving", async () => {
    vi.useFakeTimers();
    globalThis.IS_REACT_ACT_ENVIRONMENT = true;
    let props = { pages: start, pageId: "a", blocks: [block("1", "#plan")] };
    function Window() {
      usePageTags(false, props.pages, props.pageId, props.blocks);
      return null;
    }
    const root = createRoot(document.createElement("div"));
    const show = async (next: Partial<typeof props>) => {
      props = { ...props, ...next };
      act(() => root.render(<Window />));
      await act(() => vi.advanceTimersByTimeAsync(2000));
    };
    await show({});
    expect(listed).toHaveBeenCalledTimes(1);
    // Another page opened, a save in it, a save of the first page's text around its tag.
    await show({ pageId: "b", blocks: [block("2", "text")] });
    await show({
      blocks: [block("2", "more text")],
      pages: edited("b", { updatedAt: "2025" })(props.pages),
    });
    await show({ pageId: "a", blocks: [block("1", "#plan")] });
    await show({ blocks: [block("1", "the #plan")] });
    expect(listed).toHaveBeenCalledTimes(1);
    await show({ blocks: [block("1", "the #plan and #later")] });
    expect(listed).toHaveBeenCalledTimes(2);
    act(() => root.unmount());
  });
});

describe("when the tags are read again", () => {
  const open = (blocks: Block[], id = "a"): OpenPage => ({ id, blocks });
  const planned = open([block("1", "#Plan")]);
  interface Case {
    name: string;
    change: ListChange;
    page: OpenPage | null;
    shown?: PageTag[];
    read: boolean;
  }
  const same: ListChange = (pages) => pages;
  const cases: Case[] = [
    { name: "nothing changed", change: same, page: planned, read: false },
    {
      name: "a save without a tag",
      change: edited("a", { updatedAt: "2025" }),
      page: open([block("1", "#Plan now")]),
      read: false,
    },
    {
      name: "another page opened",
      change: same,
      page: open([block("2", "#other")], "b"),
      read: false,
    },
    { name: "a tag added", change: same, page: open([block("1", "#Plan #more")]), read: true },
    { name: "a tag spelt otherwise", change: same, page: open([block("1", "#plan")]), read: true },
    {
      name: "a tag in code",
      change: same,
      page: open([block("1", "#Plan"), block("2", "#x", "code")]),
      read: false,
    },
    { name: "a page added", change: added("d"), page: planned, read: true },
    { name: "a page removed", change: removed("c"), page: planned, read: true },
    { name: "a list read anew", change: (pages) => pages.slice(), page: planned, read: true },
    {
      name: "a save of a page spelling a tag otherwise than the list",
      change: edited("a", { updatedAt: "2025" }),
      page: planned,
      shown: [{ tag: "plan", pageIds: ["b", "a"] }],
      read: true,
    },
    {
      name: "a list spelling a tag otherwise, the page not saved",
      change: same,
      page: planned,
      shown: [{ tag: "plan", pageIds: ["b", "a"] }],
      read: false,
    },
  ];
  it.each(cases)("$name: $read", ({ change, page, shown, read }) => {
    const watch = new TagWatch();
    watch.see(start, planned);
    expect(watch.take(start, [])).toBe(true);
    const pages = change(start);
    watch.see(pages, page);
    expect(watch.take(pages, shown ?? [])).toBe(read);
    expect(watch.take(pages, shown ?? [])).toBe(false);
  });

  it("reads again when a page's tags changed before another page was opened", () => {
    const watch = new TagWatch();
    watch.see(start, planned);
    watch.take(start, []);
    watch.see(start, open([block("1", "#Plan #new")]));
    watch.see(start, open([block("2", "text")], "b"));
    expect(watch.take(start, [])).toBe(true);
  });
});
