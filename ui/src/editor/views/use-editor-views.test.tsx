// @vitest-environment happy-dom
import { act, useLayoutEffect, useRef } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { default_keymap } from "../../lib/shortcuts/keymap";
import type { Block } from "../../lib/types";
import { test_block } from "../model/block-fixture";
import type { ViewMode } from "../model/preferences";
import { useEditorViews } from "./use-editor-views";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}

type Views = ReturnType<typeof useEditorViews>;
/** What the harness's hook answered in its latest render. */
const shown: { views: Views | null } = { views: null };
const sourceBlocks = vi.fn<(blocks: Block[], text: string) => void>();
const viewModeChange = vi.fn<(mode: ViewMode) => void>();

function Harness({ blocks, viewMode }: { blocks: Block[]; viewMode: ViewMode }) {
  const rootRef = useRef<HTMLDivElement>(null);
  const views = useEditorViews({
    pageId: "page",
    pages: [],
    blocks,
    viewMode,
    keymap: default_keymap(),
    typewriterMode: false,
    focusedBlockId: null,
    rootRef,
    onViewModeChange: viewModeChange,
    onSourceBlocks: sourceBlocks,
    onRevealBlock: () => {},
  });
  useLayoutEffect(() => {
    shown.views = views;
  });
  return <div ref={rootRef} />;
}

const latest_views = () => shown.views as Views;

let root: Root;

beforeAll(() => {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
});
afterEach(() => {
  act(() => root.unmount());
  sourceBlocks.mockReset();
  viewModeChange.mockReset();
});

const page = [
  test_block("title", "heading1", "Plan"),
  test_block("first", "paragraph", "first"),
  test_block("second", "paragraph", "second"),
].map((block, index) => ({ ...block, sortOrder: index }));

function mount(blocks: Block[], viewMode: ViewMode) {
  root = createRoot(document.createElement("div"));
  act(() => root.render(<Harness blocks={blocks} viewMode={viewMode} />));
}

function render(blocks: Block[], viewMode: ViewMode = "source") {
  act(() => root.render(<Harness blocks={blocks} viewMode={viewMode} />));
}

describe("source text", () => {
  it("exists only outside the canvas and is written from the blocks", () => {
    mount(page, "wysiwyg");
    expect(latest_views().sourceText).toBeNull();
    render(page, "source");
    expect(latest_views().sourceText).toBe("# Plan\n\nfirst\n\nsecond");
  });

  it("reads an edit back into blocks, keeping the ids of the untouched ones", () => {
    mount(page, "source");
    act(() => latest_views().change_source("# Plan\n\nfirst\n\nsecond, changed\n"));
    const [blocks, text] = sourceBlocks.mock.calls[0] ?? [];
    expect(text).toBe("# Plan\n\nfirst\n\nsecond, changed\n");
    expect(blocks?.map((block) => block.id)).toEqual(["title", "first", "second"]);
    expect(blocks?.[0]).toBe(page[0]);
    expect(blocks?.[2]?.plainText).toBe("second, changed");
  });

  it("keeps the typed text while its blocks are shown", () => {
    mount(page, "source");
    const typed = "# Plan\n\nfirst\n\n\nsecond";
    act(() => latest_views().change_source(typed));
    const emitted = sourceBlocks.mock.calls[0]?.[0] ?? [];
    render([...emitted]);
    expect(latest_views().sourceText).toBe(typed);

    // Blocks from elsewhere (a restore, a reload) replace the text.
    render([test_block("other", "paragraph", "restored")]);
    expect(latest_views().sourceText).toBe("restored");
  });

  it("merges a block saved elsewhere into the text being typed, and keeps it", () => {
    mount(page, "source");
    act(() => latest_views().on_source_focus_change(true));
    const typed = "# Plan\n\nfirst typed\n\n\nsecond";
    act(() => latest_views().change_source(typed));
    const emitted = sourceBlocks.mock.calls[0]?.[0] ?? [];
    render([...emitted]);
    // Another window's save changed the second paragraph while the first is typed on.
    const saved = emitted.map((block) =>
      block.id === "second" ? { ...block, content: "second B", plainText: "second B" } : block,
    );
    render(saved);
    expect(latest_views().sourceText).toBe("# Plan\n\nfirst typed\n\n\nsecond B");

    act(() => latest_views().change_source("# Plan\n\nfirst typed on\n\n\nsecond B"));
    const next = sourceBlocks.mock.calls[1]?.[0] ?? [];
    expect(next.map((block) => block.id)).toEqual(["title", "first", "second"]);
    expect(next[1]?.content).toBe("first typed on");
    // The block saved elsewhere is the one that arrived, not read back from the older text.
    expect(next[2]).toBe(saved[2]);
  });
});

describe("view chord", () => {
  it.each([
    ["wysiwyg", "source"],
    ["source", "wysiwyg"],
    ["split", "wysiwyg"],
  ] as const)("from %s goes to %s", (from, to) => {
    mount(page, from);
    const event = new KeyboardEvent("keydown", {
      key: "/",
      code: "Slash",
      ctrlKey: true,
      cancelable: true,
    });
    act(() => latest_views().on_view_key(event));
    expect(viewModeChange).toHaveBeenCalledWith(to);
    expect(event.defaultPrevented).toBe(true);
  });
});
