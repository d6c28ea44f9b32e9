// @vitest-environment happy-dom
import { act } from "react";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { mount_body, press, type MountedBody } from "../blocks/body-harness";
import { new_block } from "../model/block-types";
import { MathBlockBody } from "./math-block";
import { load_formula_renderer } from "./render-formula";

let mounted: MountedBody;

function show(content: string, readOnly = false) {
  mounted = mount_body(MathBlockBody, new_block("page", "math", content), { readOnly });
}

const textarea = () => mounted.container.querySelector("textarea");
const display = () => mounted.container.querySelector<HTMLElement>(".nb-editor-math-display");

afterEach(() => mounted.unmount());

describe("MathBlockBody before KaTeX has arrived", () => {
  it("shows an empty display, not the placeholder, then the formula", async () => {
    vi.resetModules();
    const fresh = await import("./math-block");
    const renderer = await import("./render-formula");
    mounted = mount_body(fresh.MathBlockBody, new_block("page", "math", "x^2"), {});
    expect(mounted.container.querySelector(".nb-editor-math-render")).not.toBeNull();
    expect(mounted.container.querySelector(".katex-display")).toBeNull();
    expect(mounted.container.textContent).not.toContain("点击输入");
    await act(() => renderer.load_formula_renderer());
    expect(mounted.container.querySelector(".nb-editor-math-render .katex-display")).not.toBeNull();
  });
});

describe("MathBlockBody", () => {
  beforeAll(() => load_formula_renderer());

  it("opens an empty formula for typing", () => {
    show("");
    expect(textarea()).not.toBeNull();
    expect(document.activeElement).toBe(textarea());
    expect(mounted.container.textContent).toContain("点击输入 LaTeX 数学公式（如 E = mc^2）");
    expect(mounted.container.textContent).toContain("完成 (Ctrl+↵)");
  });

  it("inserts a preset in place of the selection, caret after it", () => {
    show("x + y");
    expect(textarea()).toBeNull();
    act(() => display()?.click());
    const area = textarea();
    expect(document.activeElement).toBe(area);
    area?.setSelectionRange(4, 5);
    const fraction = [...mounted.container.querySelectorAll("button")].find((button) =>
      button.textContent?.startsWith("分数"),
    );
    act(() => {
      fraction?.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true }));
    });
    expect(mounted.block().content).toBe("x + \\frac{a}{b}");
    expect(textarea()?.selectionStart).toBe(15);
    expect(
      mounted.container.querySelector(".nb-editor-math-render .katex-display .mfrac"),
    ).not.toBeNull();
  });

  it("adds a block below on Ctrl+Enter and stops editing on Escape", () => {
    show("");
    const chord = press(textarea(), { key: "Enter", code: "Enter", ctrlKey: true });
    expect(chord.cancelBubble).toBe(true);
    expect(mounted.calls.onInsertBlockBelow).toHaveBeenCalledOnce();
    expect(mounted.calls.onExitBlockBelow).not.toHaveBeenCalled();
    expect(textarea()).toBeNull();
    act(() => display()?.click());
    press(textarea(), { key: "Escape", code: "Escape" });
    expect(textarea()).toBeNull();
    expect(document.activeElement).toBe(display());
  });

  it.each([
    ["E = mc^2", "Backspace", false],
    [" ", "Backspace", true],
    [" ", "Delete", true],
  ])("deletes %j on %s: %s", (content, key, deleted) => {
    show(content);
    press(display(), { key, code: key });
    expect(mounted.calls.onDeleteBlock.mock.calls.length).toBe(deleted ? 1 : 0);
  });

  it("renders an empty formula as a thin space when read-only", () => {
    show("", true);
    expect(textarea()).toBeNull();
    expect(display()?.getAttribute("role")).toBeNull();
    expect(mounted.container.querySelector(".katex-display")).not.toBeNull();
    expect(mounted.container.textContent).not.toContain("点击输入");
  });
});
