// @vitest-environment happy-dom
import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { new_block } from "../../model/block-types";
import { mount_body, press, type MountedBody } from "../body-harness";
import { CodeBlockBody } from "./code-block-body";

let mounted: MountedBody;
afterEach(() => mounted.unmount());

function code(content: string, props = {}, preferences = {}) {
  mounted = mount_body(CodeBlockBody, new_block("p", "code", content, props), { preferences });
  return mounted.container.querySelector("textarea") as HTMLTextAreaElement;
}

function caret(area: HTMLTextAreaElement, start: number, end = start) {
  act(() => area.setSelectionRange(start, end));
}

describe("code block keys", () => {
  it("indents the selection by the tab size and outdents the caret's line", () => {
    const area = code("ab", {}, { tabSize: 4 });
    caret(area, 1);
    press(area, { key: "Tab" });
    expect([mounted.block().content, area.selectionStart]).toEqual(["a    b", 5]);
    mounted.unmount();
    const indented = code("x\n    c", {}, { tabSize: 4 });
    caret(indented, 7);
    press(indented, { key: "Tab", shiftKey: true });
    expect(mounted.block().content).toBe("x\nc");
  });

  it.each([
    ["ArrowDown on the last line exits below", "one\ntwo", 5, "ArrowDown", "onExitBlockBelow"],
    ["ArrowUp on the first line moves up", "one\ntwo", 2, "ArrowUp", "onFocusAdjacentBlock"],
    [
      "Backspace in an empty block makes a paragraph",
      "",
      0,
      "Backspace",
      "onConvertEmptyToParagraph",
    ],
  ] as const)("%s", (_, content, at, key, callback) => {
    const area = code(content);
    caret(area, at);
    expect(press(area, { key }).defaultPrevented).toBe(true);
    expect(mounted.calls[callback]).toHaveBeenCalledOnce();
  });

  it("leaves arrows inside the text alone", () => {
    const area = code("one\ntwo");
    caret(area, 1);
    expect(press(area, { key: "ArrowDown" }).defaultPrevented).toBe(false);
    expect(mounted.calls.onExitBlockBelow).not.toHaveBeenCalled();
  });

  it("exits below on Ctrl+Enter and on a rebound insert-below chord", () => {
    const area = code("x", {}, { keybindings: { "block.insertBelow": "Alt+Enter" } });
    press(area, { key: "Enter", code: "Enter", ctrlKey: true });
    press(area, { key: "Enter", code: "Enter", altKey: true });
    expect(mounted.calls.onExitBlockBelow).toHaveBeenCalledTimes(2);
    expect(mounted.container.textContent).toContain("Alt+↵ 退出代码块");
  });
});

describe("code block bar", () => {
  it("lists an unknown stored language first and shows diagrams with the diagram widget", () => {
    code("x", { language: "zig" });
    const first = mounted.container.querySelector("option");
    expect([first?.value, first?.textContent]).toEqual(["zig", "zig"]);
    mounted.unmount();
    code("flowchart TD\n  A --> B", { language: "plaintext" });
    expect(mounted.container.querySelector(".nb-code-textarea")).toBeNull();
    expect(mounted.container.textContent).toContain("Mermaid");
  });

  it("turns into a diagram block when Mermaid is picked", () => {
    code("x := 1", { language: "go" });
    const menu = mounted.container.querySelector("select") as HTMLSelectElement;
    act(() => {
      menu.value = "mermaid";
      menu.dispatchEvent(new Event("change", { bubbles: true }));
    });
    expect(mounted.calls.onMarkdownConvert).toHaveBeenCalledWith(
      mounted.block().id,
      "mermaid",
      "x := 1",
      expect.objectContaining({ language: "mermaid", mermaidView: "preview" }),
    );
  });

  it("wraps from the block, else from the preference", () => {
    expect(code("x", { wordWrap: false }).className).toContain("is-nowrap");
    mounted.unmount();
    const area = code("x", {}, { codeWordWrap: false });
    expect(area.className).toContain("is-wrapped");
  });
});
