// @vitest-environment happy-dom
import { act, useState } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { new_block } from "../model/block-types";
import { DEFAULT_EDITOR_PREFERENCES } from "../model/preferences";
import type { EditorRowCallbacks } from "../row-contract";
import { MathBlockBody } from "./math-block";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}

let root: Root;
let container: HTMLElement;
let calls: EditorRowCallbacks;
let deleted: ReturnType<typeof vi.fn>;
let exited: ReturnType<typeof vi.fn>;

function Row({ content, readOnly }: { content: string; readOnly: boolean }) {
  const [text, setText] = useState(content);
  const [callbacks] = useState(() => ({
    ...calls,
    onContentChange: (_: string, next: string) => setText(next),
  }));
  const [block] = useState(() => new_block("page", "math", content));
  return (
    <MathBlockBody
      block={{ ...block, content: text }}
      pageId="page"
      pages={[]}
      preferences={DEFAULT_EDITOR_PREFERENCES}
      readOnly={readOnly}
      isOnlyBlock={false}
      listNumber={1}
      callbacks={callbacks}
    />
  );
}

function show(content: string, readOnly = false) {
  act(() => root.render(<Row content={content} readOnly={readOnly} />));
}

const textarea = () => container.querySelector("textarea");
const display = () => container.querySelector<HTMLElement>(".nb-editor-math-display");

function key(target: Element | null, init: KeyboardEventInit) {
  act(() => {
    target?.dispatchEvent(
      new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init }),
    );
  });
}

beforeEach(() => {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  deleted = vi.fn();
  exited = vi.fn();
  calls = {
    registerFocusTarget: vi.fn(),
    onDeleteBlock: deleted,
    onExitBlockBelow: exited,
  } as unknown as EditorRowCallbacks;
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
});

describe("MathBlockBody", () => {
  it("opens an empty formula for typing", () => {
    show("");
    expect(textarea()).not.toBeNull();
    expect(document.activeElement).toBe(textarea());
    expect(container.textContent).toContain("点击输入 LaTeX 数学公式（如 E = mc^2）");
    expect(container.textContent).toContain("完成 (Ctrl+↵)");
  });

  it("inserts a preset in place of the selection, caret after it", () => {
    show("x + y");
    expect(textarea()).toBeNull();
    act(() => display()?.click());
    const area = textarea();
    expect(document.activeElement).toBe(area);
    area?.setSelectionRange(4, 5);
    const fraction = [...container.querySelectorAll("button")].find((button) =>
      button.textContent?.startsWith("分数"),
    );
    act(() => {
      fraction?.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true }));
    });
    expect(textarea()?.value).toBe("x + \\frac{a}{b}");
    expect(textarea()?.selectionStart).toBe(15);
    expect(container.querySelector(".nb-editor-math-render .katex-display .mfrac")).not.toBeNull();
  });

  it("leaves for the next block on Ctrl+Enter and stops editing on Escape", () => {
    show("");
    key(textarea(), { key: "Enter", code: "Enter", ctrlKey: true });
    expect(exited).toHaveBeenCalledOnce();
    expect(textarea()).toBeNull();
    act(() => display()?.click());
    key(textarea(), { key: "Escape", code: "Escape" });
    expect(textarea()).toBeNull();
    expect(document.activeElement).toBe(display());
  });

  it("deletes a blank formula on Backspace or Delete, never one with content", () => {
    show("E = mc^2");
    key(display(), { key: "Backspace", code: "Backspace" });
    expect(deleted).not.toHaveBeenCalled();
    act(() => root.unmount());
    root = createRoot(container);
    show(" ");
    expect(textarea()).toBeNull();
    key(display(), { key: "Delete", code: "Delete" });
    expect(deleted).toHaveBeenCalledOnce();
  });

  it("renders an empty formula as a thin space when read-only", () => {
    show("", true);
    expect(textarea()).toBeNull();
    expect(display()?.getAttribute("role")).toBeNull();
    expect(container.querySelector(".katex-display")).not.toBeNull();
    expect(container.textContent).not.toContain("点击输入");
  });
});
