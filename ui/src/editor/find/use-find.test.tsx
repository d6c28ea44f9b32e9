// @vitest-environment happy-dom
import { act, useRef, useState } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { default_keymap } from "../../lib/shortcuts/keymap";
import type { Block } from "../../lib/types";
import { test_block } from "../model/block-fixture";
import { useFind } from "./use-find";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}

let committed: Block[] = [];

/** A small editor: one editable element per block, the find bar above them. */
function Harness(props: { initial: Block[]; globalFindShortcut: boolean }) {
  const [blocks, setBlocks] = useState(props.initial);
  const rootRef = useRef<HTMLDivElement>(null);
  const sourceRef = useRef<HTMLTextAreaElement>(null);
  const find = useFind({
    pageId: "page",
    blocks,
    sourceText: null,
    editorKey: "editor-test",
    rootRef,
    sourceTextareaRef: sourceRef,
    focusElement: (id) =>
      rootRef.current?.querySelector<HTMLElement>(`[data-block-id="${id}"] [contenteditable]`) ??
      null,
    keymap: default_keymap(),
    globalFindShortcut: props.globalFindShortcut,
    onCommitBlocks: (next) => {
      committed = next;
      setBlocks(next);
    },
    onSourceChange: () => {},
  });
  return (
    <div ref={rootRef} className="nb-editor-root">
      {find.bar}
      {blocks.map((block) => (
        <div key={block.id} data-block-id={block.id}>
          <div contentEditable dangerouslySetInnerHTML={{ __html: block.content }} />
        </div>
      ))}
    </div>
  );
}

let root: Root | null = null;
let host: HTMLElement;

beforeAll(() => {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
});

afterEach(() => {
  act(() => root?.unmount());
  root = null;
  document.body.innerHTML = "";
});

function mount(locked = false, globalFindShortcut = true) {
  committed = [];
  host = document.createElement("div");
  if (locked) host.className = "nb-page-locked";
  document.body.append(host);
  const blocks = [
    test_block("one", "paragraph", "<b>cat</b>s and dogs"),
    test_block("two", "quote", "a cat"),
  ];
  root = createRoot(host);
  act(() => root?.render(<Harness initial={blocks} globalFindShortcut={globalFindShortcut} />));
}

function press(target: EventTarget, key: string, init: KeyboardEventInit = {}) {
  act(() => {
    target.dispatchEvent(
      new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...init }),
    );
  });
}

const ctrl = (key: string) => ({ ctrlKey: true, code: `Key${key.toUpperCase()}` });

function type_into(input: HTMLInputElement, text: string) {
  act(() => {
    // Through the prototype's setter, so React sees a change it did not make itself.
    Reflect.set(HTMLInputElement.prototype, "value", text, input);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

const bar = () => document.querySelector(".nb-find-bar");
const counter = () => document.querySelector(".nb-find-count")?.textContent;
const field = (label: string) =>
  document.querySelector<HTMLInputElement>(`.nb-find-bar input[aria-label="${label}"]`);
const button = (title: string) =>
  document.querySelector<HTMLButtonElement>(`.nb-find-bar button[title="${title}"]`);

describe("find bar in the editor", () => {
  it("opens from inside the editor, counts, moves and closes", () => {
    mount();
    const editable = host.querySelector("[contenteditable]") as HTMLElement;
    press(editable, "f", ctrl("f"));
    expect(bar()).not.toBeNull();
    const query = field("查找") as HTMLInputElement;
    expect(document.activeElement).toBe(query);

    type_into(query, "CAT");
    expect(counter()).toBe("1 / 2");
    press(query, "Enter");
    expect(counter()).toBe("2 / 2");
    press(query, "Enter");
    expect(counter()).toBe("1 / 2");
    press(query, "Enter", { shiftKey: true });
    expect(counter()).toBe("2 / 2");

    act(() => button("区分大小写")?.click());
    expect(counter()).toBe("无结果");
    expect(query.classList.contains("is-empty")).toBe(true);

    press(query, "Escape");
    expect(bar()).toBeNull();
  });

  it("replaces one match, then all, keeping the markup around them", () => {
    mount();
    press(host.querySelector("[contenteditable]") as HTMLElement, "h", ctrl("h"));
    type_into(field("查找") as HTMLInputElement, "cat");
    type_into(field("替换为") as HTMLInputElement, "bird");

    press(field("替换为") as HTMLInputElement, "Enter");
    expect(committed.map((block) => block.content)).toEqual(["<b>bird</b>s and dogs", "a cat"]);
    expect(counter()).toBe("1 / 1");

    press(field("替换为") as HTMLInputElement, "Enter", { ctrlKey: true });
    expect(committed.map((block) => block.content)).toEqual(["<b>bird</b>s and dogs", "a bird"]);
    expect(counter()).toBe("已替换 1 处");
  });

  it("offers no replacing in a locked page", () => {
    mount(true);
    press(host.querySelector("[contenteditable]") as HTMLElement, "h", ctrl("h"));
    expect(bar()).not.toBeNull();
    expect(button("展开替换")).toBeNull();
    expect(button("收起替换")).toBeNull();
    expect(field("替换为")).toBeNull();
  });

  it.each([
    [true, true],
    [false, false],
  ])(
    "on the page body opens the bar only when the editor takes global chords (%s)",
    (global, opens) => {
      mount(false, global);
      press(document.body, "f", ctrl("f"));
      expect(bar() !== null).toBe(opens);
    },
  );

  it("stays closed while a modal dialog is open", () => {
    mount();
    const dialog = document.createElement("div");
    dialog.setAttribute("aria-modal", "true");
    document.body.append(dialog);
    press(host.querySelector("[contenteditable]") as HTMLElement, "f", ctrl("f"));
    expect(bar()).toBeNull();
  });
});
