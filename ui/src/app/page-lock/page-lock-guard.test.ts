// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { blocks_event } from "./page-lock-guard";

function page_fixture() {
  document.body.innerHTML = `
    <div class="nb-page-locked">
      <textarea class="nb-page-title"></textarea>
      <div class="nb-editor-editable" contenteditable="true">text</div>
      <div data-lock-exempt=""><input class="nb-find-input"></div>
      <span class="nb-editor-checkbox"></span>
      <div data-lock-exempt=""><button class="nb-page-icon-btn"></button></div>
      <button class="nb-lock-banner-btn">解锁</button>
    </div>`;
  return (selector: string) => document.querySelector(selector) as Element;
}

function key(target: Element, init: KeyboardEventInit): KeyboardEvent {
  const event = new KeyboardEvent("keydown", { bubbles: true, ...init });
  Object.defineProperty(event, "target", { value: target });
  return event;
}

function other(type: string, target: Element): Event {
  const event = new Event(type, { bubbles: true });
  Object.defineProperty(event, "target", { value: target });
  return event;
}

describe("the note lock's rules", () => {
  const find = page_fixture();
  it.each([
    ["a letter in a block", key(find(".nb-editor-editable"), { key: "x" }), true],
    ["a letter in the title", key(find(".nb-page-title"), { key: "x" }), true],
    ["a letter in the find bar", key(find(".nb-find-input"), { key: "x" }), false],
    ["an arrow key", key(find(".nb-editor-editable"), { key: "ArrowLeft" }), false],
    ["Ctrl+C", key(find(".nb-editor-editable"), { key: "c", ctrlKey: true }), false],
    ["Ctrl+F", key(find(".nb-editor-editable"), { key: "F", ctrlKey: true }), false],
    ["Ctrl+B", key(find(".nb-editor-editable"), { key: "b", ctrlKey: true }), true],
    [
      "Ctrl+Alt+C",
      key(find(".nb-editor-editable"), { key: "c", ctrlKey: true, altKey: true }),
      true,
    ],
    ["Backspace in the find bar", key(find(".nb-find-input"), { key: "Backspace" }), false],
    ["a paste into a block", other("paste", find(".nb-editor-editable")), true],
    ["a paste into the find bar", other("paste", find(".nb-find-input")), false],
    ["a click on a check box", other("click", find(".nb-editor-checkbox")), true],
    ["a click on an exempt icon button", other("click", find(".nb-page-icon-btn")), true],
    ["a click on the unlock button", other("click", find(".nb-lock-banner-btn")), false],
    ["a drop anywhere", other("drop", find(".nb-find-input")), true],
  ])("%s: blocked %s", (_what, event, blocked) => {
    expect(blocks_event(event)).toBe(blocked);
  });
});
