// @vitest-environment happy-dom
// Typing re-renders only the edited row: rows are memoised and every callback keeps one identity.
import { block_with } from "../model/test-blocks";
import { act } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import type { Block } from "../../lib/types";
import { DEFAULT_EDITOR_PREFERENCES } from "../model/preferences";
import type { BlockBodyProps, EditorRowCallbacks } from "../row-contract";

const renders = vi.hoisted(() => new Map<string, number>());
const seen = vi.hoisted(() => ({ callbacks: [] as unknown[] }));

vi.mock("./rich-text-body", () => ({
  RichTextBody: (props: BlockBodyProps) => {
    renders.set(props.block.id, (renders.get(props.block.id) ?? 0) + 1);
    seen.callbacks.push(props.callbacks);
    return <div>{props.block.content}</div>;
  },
}));

function block(id: string): Block {
  return block_with({ id, content: id, sortOrder: ["a", "b", "c"].indexOf(id) });
}

// The editor imports many modules; on a busy machine that alone takes seconds.
describe("row rendering", { timeout: 60_000 }, () => {
  it("re-renders only the row whose content changed", async () => {
    globalThis.IS_REACT_ACT_ENVIRONMENT = true;
    const { PageEditor } = await import("../page-editor");
    const host = document.createElement("div");
    document.body.append(host);
    const root = createRoot(host);
    let blocks = [block("a"), block("b"), block("c")];
    const render = () =>
      root.render(
        <PageEditor
          pageId="p"
          blocks={blocks}
          preferences={DEFAULT_EDITOR_PREFERENCES}
          onBlocksChange={(next) => {
            blocks = next;
            render();
          }}
          onNavigatePage={() => {}}
        />,
      );
    act(() => render());
    const callbacks = seen.callbacks[0] as EditorRowCallbacks;
    renders.clear();
    act(() => callbacks.onContentChange("b", "typed"));
    act(() => callbacks.onContentChange("b", "typed more"));
    expect(Object.fromEntries(renders)).toEqual({ b: 2 });
    expect(new Set(seen.callbacks).size).toBe(1);
    expect(blocks.map((entry) => entry.content)).toEqual(["a", "typed more", "c"]);
    root.unmount();
  });
});
