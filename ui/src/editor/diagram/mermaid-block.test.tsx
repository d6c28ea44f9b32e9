// @vitest-environment happy-dom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DEFAULT_EDITOR_PREFERENCES } from "../model/preferences";
import { MermaidBlock, type MermaidBlockProps } from "./mermaid-block";
import { DEFAULT_MERMAID_SOURCE, MERMAID_TEMPLATES } from "./mermaid-source";

// Drawing is the renderer's business (tested on its own and in the browser); here it never ends.
vi.mock("./mermaid-renderer", async (original) => ({
  ...(await original<typeof import("./mermaid-renderer")>()),
  mermaid_renderer: { render: () => new Promise(() => {}) },
}));

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}

let root: Root;
let container: HTMLElement;
let events: string[];
let focusTarget: HTMLElement | null;

function show(props: Partial<MermaidBlockProps>) {
  act(() =>
    root.render(
      <MermaidBlock
        blockId="b1"
        source=""
        view="preview"
        preferences={{ ...DEFAULT_EDITOR_PREFERENCES, tabSize: 4 }}
        onSourceChange={(source) => events.push(`source ${source}`)}
        onViewChange={(view) => events.push(`view ${view}`)}
        onExitBelow={() => events.push("exit")}
        onTurnIntoParagraph={() => events.push("paragraph")}
        registerFocusTarget={(element) => {
          focusTarget = element;
        }}
        {...props}
      />,
    ),
  );
}

function key(target: Element | null, init: KeyboardEventInit) {
  act(() => {
    target?.dispatchEvent(
      new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init }),
    );
  });
}

const textarea = () => container.querySelector("textarea");
const button = (text: string) =>
  [...container.querySelectorAll("button")].find((element) => element.textContent === text);

beforeEach(() => {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  events = [];
  focusTarget = null;
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
});

describe("MermaidBlock", () => {
  it("opens a blank diagram side by side with its source, which takes the caret", () => {
    show({ source: "  " });
    expect(container.querySelector(".nb-mermaid-block")?.classList).toContain("is-view-split");
    expect(focusTarget).toBe(textarea());
    expect(container.textContent).toContain(
      "在左侧输入 Mermaid 代码或点击上方「预设模板」一键生成架构图",
    );
  });

  it("turns an empty source into a paragraph on Backspace, and indents on Tab", () => {
    show({ source: "", view: "code" });
    key(textarea(), { key: "Backspace", ctrlKey: true });
    expect(events).toEqual([]);
    key(textarea(), { key: "Backspace" });
    expect(events).toEqual(["paragraph"]);
    show({ source: "graph", view: "code" });
    textarea()?.setSelectionRange(0, 0);
    key(textarea(), { key: "Tab" });
    expect(events.at(-1)).toBe("source     graph");
  });

  it("goes back to the preview on Escape and on to the next block on Ctrl+Enter", () => {
    show({ source: "graph TD", view: "split" });
    key(textarea(), { key: "Escape" });
    key(textarea(), { key: "Enter", code: "Enter", ctrlKey: true });
    expect(events).toEqual(["view preview", "view preview", "exit"]);
  });

  it("replaces the source with a chosen template", () => {
    show({ source: "graph TD", view: "code" });
    act(() => button("预设模板")?.click());
    expect(container.textContent).toContain("选择图表模板（点击替换当前源码）");
    const sequence = [...container.querySelectorAll(".nb-mermaid-template")][1];
    act(() => (sequence as HTMLElement | undefined)?.click());
    expect(events).toEqual([`source ${MERMAID_TEMPLATES[1]?.source}`]);
    expect(container.querySelector(".nb-mermaid-template-popover")).toBeNull();
  });

  it.each([
    ["graph TD", "graph TD\nx"],
    ["graph TD\n", "graph TD\nx"],
    [DEFAULT_MERMAID_SOURCE, "x"],
    [MERMAID_TEMPLATES[2]?.source ?? "", "x"],
  ])(
    "opens the source of %j from the drawing with a typed character, giving %j",
    (source, typed) => {
      show({ source, view: "preview" });
      expect(focusTarget?.classList).toContain("nb-mermaid-stage");
      // No source pane is beside the drawing in the preview: the hint names none.
      expect(container.querySelector(".nb-mermaid-hint")?.textContent).toBe(
        "正在绘制图表… 按 Enter 或直接输入即可编辑源码",
      );
      key(focusTarget, { key: "Shift" });
      key(focusTarget, { key: "a", ctrlKey: true });
      expect(events).toEqual([]);
      key(focusTarget, { key: "x" });
      expect(events).toEqual([`source ${typed}`, "view split"]);
    },
  );

  it("only shows the drawing when read-only", () => {
    show({ source: "", view: "code", readOnly: true });
    expect(container.querySelector('[role="tablist"]')).toBeNull();
    expect(button("预设模板")).toBeUndefined();
    expect(textarea()).toBeNull();
    expect(focusTarget?.classList).toContain("nb-mermaid-stage");
    act(() => {
      focusTarget?.dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));
    });
    expect(events).toEqual([]);
  });
});
