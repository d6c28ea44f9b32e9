// @vitest-environment happy-dom
import { describe, expect, it, vi } from "vitest";
import { default_keymap } from "../../lib/shortcuts/keymap";
import { handle_format_keydown } from "./format-keys";
import { toggle_inline_wrap } from "./wrap";

/** An editable holding `html`, with the selection over the text of the element matched by `selector`. */
function editable_with_selection(html: string, selector: string) {
  const editable = document.createElement("div");
  editable.innerHTML = html;
  document.body.replaceChildren(editable);
  const range = document.createRange();
  const target = editable.querySelector(selector);
  if (target === null) throw new Error(selector);
  range.selectNodeContents(target);
  document.getSelection()?.removeAllRanges();
  document.getSelection()?.addRange(range);
  const inputs = vi.fn();
  editable.addEventListener("input", inputs);
  return { editable, inputs };
}

describe("toggle_inline_wrap", () => {
  it("wraps the selection and selects the new element's contents", () => {
    const { editable, inputs } = editable_with_selection("a <span>word</span> b", "span");
    expect(toggle_inline_wrap(editable, "code", "nb-inline-code")).toBe(true);
    expect(editable.innerHTML).toBe('a <span><code class="nb-inline-code">word</code></span> b');
    expect(document.getSelection()?.toString()).toBe("word");
    expect(inputs).toHaveBeenCalledTimes(1);
  });

  it("unwraps an enclosing element of the same tag", () => {
    const { editable } = editable_with_selection(
      'a <mark class="nb-inline-highlight"><i>x</i>y</mark> b',
      "i",
    );
    expect(toggle_inline_wrap(editable, "mark", "nb-inline-highlight")).toBe(true);
    expect(editable.innerHTML).toBe("a <i>x</i>y b");
    expect(document.getSelection()?.toString()).toBe("xy");
  });

  it("does nothing for a collapsed caret or a selection outside the element", () => {
    const { editable, inputs } = editable_with_selection("<span>word</span>", "span");
    document.getSelection()?.collapseToStart();
    expect(toggle_inline_wrap(editable, "code", "nb-inline-code")).toBe(false);
    const outside = document.createElement("p");
    outside.textContent = "out";
    document.body.append(outside);
    document.getSelection()?.selectAllChildren(outside);
    expect(toggle_inline_wrap(editable, "code", "nb-inline-code")).toBe(false);
    expect(editable.innerHTML).toBe("<span>word</span>");
    expect(inputs).not.toHaveBeenCalled();
  });
});

describe("handle_format_keydown", () => {
  const keymap = default_keymap();
  const key = (init: KeyboardEventInit) =>
    new KeyboardEvent("keydown", { cancelable: true, ...init });

  it.each([
    [
      { key: "H", code: "KeyH", ctrlKey: true, shiftKey: true },
      '<mark class="nb-inline-highlight">w</mark>',
    ],
    [
      { key: "~", code: "Backquote", ctrlKey: true, shiftKey: true },
      '<code class="nb-inline-code">w</code>',
    ],
  ])("%j wraps the selection", (init, html) => {
    const { editable } = editable_with_selection("<span>w</span>", "span");
    const event = key(init);
    expect(handle_format_keydown(event, editable, keymap)).toBe(true);
    expect(event.defaultPrevented).toBe(true);
    expect(editable.innerHTML).toBe(`<span>${html}</span>`);
  });

  it("follows the keymap and ignores other keys and compositions", () => {
    const { editable } = editable_with_selection("<span>w</span>", "span");
    const highlight = { key: "H", code: "KeyH", ctrlKey: true, shiftKey: true };
    expect(
      handle_format_keydown(key({ key: "h", code: "KeyH", ctrlKey: true }), editable, keymap),
    ).toBe(false);
    expect(handle_format_keydown(key({ ...highlight, isComposing: true }), editable, keymap)).toBe(
      false,
    );
    const moved = { ...keymap, "format.highlight": "Ctrl+Alt+H" };
    expect(handle_format_keydown(key(highlight), editable, moved)).toBe(false);
    expect(editable.innerHTML).toBe("<span>w</span>");
  });
});
