// @vitest-environment happy-dom
// Opening a long page builds its first screen of rows and reads no layout while it does: the
// rows near it follow once the page has been laid out and measured. A page read in parts does so
// from its first part.
import { block_with } from "../model/test-blocks";
import { act } from "react";
import { createRoot } from "react-dom/client";
import { expect, it, vi } from "vitest";
import { FIRST_BLOCKS } from "../../lib/page-parts";
import { DEFAULT_EDITOR_PREFERENCES } from "../model/preferences";
import type { BlockBodyProps } from "../row-contract";

vi.mock("./rich-text-body", () => ({
  RichTextBody: (props: BlockBodyProps) => <div>{props.block.content}</div>,
}));

// The editor imports many modules; on a busy machine that alone takes seconds.
it.each([
  ["a 1,000-block page", 1000],
  ["the first part of a page read in parts", FIRST_BLOCKS],
])(
  "builds one screen of %s and reads no layout while mounting",
  { timeout: 60_000 },
  async (_, blockCount) => {
    globalThis.IS_REACT_ACT_ENVIRONMENT = true;
    const { PageEditor } = await import("../page-editor");
    const blocks = Array.from({ length: blockCount }, (_, at) =>
      block_with({ id: `b${at}`, content: `line ${at}`, sortOrder: at }),
    );
    const styles = vi.spyOn(window, "getComputedStyle");
    const boxes = vi.spyOn(Element.prototype, "getBoundingClientRect");
    const host = document.createElement("div");
    document.body.append(host);
    const root = createRoot(host);
    act(() =>
      root.render(
        <PageEditor
          pageId="p"
          blocks={blocks}
          preferences={DEFAULT_EDITOR_PREFERENCES}
          onBlocksChange={() => {}}
          onNavigatePage={() => {}}
        />,
      ),
    );
    const rows = host.querySelectorAll("[data-block-id]").length;
    expect(rows).toBeGreaterThanOrEqual(Math.ceil(window.innerHeight / 32));
    expect(rows).toBeLessThanOrEqual(Math.ceil(window.innerHeight / 24));
    expect(styles).not.toHaveBeenCalled();
    expect(boxes).not.toHaveBeenCalled();
    act(() => root.unmount());
    host.remove();
    vi.restoreAllMocks();
  },
);
