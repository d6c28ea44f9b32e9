import { describe, expect, it } from "vitest";
import type { Block } from "../../lib/types";
import {
  add_child,
  add_sibling,
  build_tree,
  find_node,
  move_node,
  rename_node,
  UndoStack,
  type DropPlace,
  type MapNode,
} from "./mindmap-model";

const SHORT: Record<string, string> = {
  h1: "heading1",
  h2: "heading2",
  h3: "heading3",
  b: "bullet",
  t: "todo",
  p: "paragraph",
};

/** "h1:A" → a heading1 block "A" with id "A". */
function blocks(...specs: string[]): Block[] {
  return specs.map((spec, index) => {
    const [kind, text] = spec.split(":") as [string, string];
    return {
      id: text,
      pageId: "page",
      blockType: SHORT[kind] ?? kind,
      content: text,
      plainText: text,
      sortOrder: index,
      createdAt: "",
      updatedAt: "",
      props: {},
    };
  });
}

const specs = (list: readonly Block[]) =>
  list.map(
    (block) =>
      `${Object.keys(SHORT).find((key) => SHORT[key] === block.blockType)}:${block.plainText}`,
  );

const outline = (node: MapNode): string =>
  node.children.length === 0
    ? node.label
    : `${node.label}(${node.children.map(outline).join(",")})`;

const DOC = blocks("h1:A", "b:a1", "h2:A1", "h3:A1x", "p:text", "h2:A2", "h1:B", "t:b1");
const node = (list: Block[], id: string) => find_node(build_tree("T", list, true), id) as MapNode;

describe("mind map tree", () => {
  it("nests headings under the nearest open one and items under headings", () => {
    expect(outline(build_tree("  Plan ", DOC, true))).toBe("Plan(A(a1,A1(A1x),A2),B(b1))");
    expect(outline(build_tree("", DOC, false))).toBe("无标题(A(A1(A1x),A2),B)");
    expect(build_tree("T", blocks("h2:x  \n y"), true).children[0]?.label).toBe("x y");
  });
});

describe("adding", () => {
  it.each<[string, "child" | "sibling", string, string[]]>([
    ["child of the root: heading1 at the end", "child", "root", [...specs(DOC), "h1:新主题"]],
    [
      "child of a heading: one level deeper at the end of its section",
      "child",
      "A1",
      ["h1:A", "b:a1", "h2:A1", "h3:A1x", "p:text", "h3:新主题", "h2:A2", "h1:B", "t:b1"],
    ],
    [
      "child of a heading3 is a bullet",
      "child",
      "A1x",
      ["h1:A", "b:a1", "h2:A1", "h3:A1x", "p:text", "b:新主题", "h2:A2", "h1:B", "t:b1"],
    ],
    [
      "sibling of a heading after its section",
      "sibling",
      "A",
      ["h1:A", "b:a1", "h2:A1", "h3:A1x", "p:text", "h2:A2", "h1:新主题", "h1:B", "t:b1"],
    ],
    ["sibling of an item right after it, same type", "sibling", "b1", [...specs(DOC), "t:新主题"]],
  ])("%s", (_name, how, id, expected) => {
    const target = node(DOC, id);
    const result =
      how === "child" ? add_child("page", DOC, target) : add_sibling("page", DOC, target);
    if ("error" in result) throw new Error(result.error);
    expect(specs(result.blocks)).toEqual(expected);
    expect(result.blocks.map((block) => block.sortOrder)).toEqual(
      expected.map((_, index) => index),
    );
  });

  it("refuses a child of an item and a sibling of the root", () => {
    expect(add_child("page", DOC, node(DOC, "a1"))).toEqual({ error: "列表项下不能再加子主题" });
    expect(add_sibling("page", DOC, node(DOC, "root"))).toEqual({ error: "根节点没有同级主题" });
  });
});

describe("moving", () => {
  it.each<[string, string, string, DropPlace, string[] | null]>([
    [
      "a heading before another",
      "B",
      "A",
      "before",
      ["h1:B", "t:b1", "h1:A", "b:a1", "h2:A1", "h3:A1x", "p:text", "h2:A2"],
    ],
    [
      "a heading after another's section",
      "A2",
      "A1",
      "before",
      ["h1:A", "b:a1", "h2:A2", "h2:A1", "h3:A1x", "p:text", "h1:B", "t:b1"],
    ],
    [
      "an item into a heading lands before its first sub-heading",
      "b1",
      "A",
      "inside",
      ["h1:A", "b:a1", "t:b1", "h2:A1", "h3:A1x", "p:text", "h2:A2", "h1:B"],
    ],
    [
      "an item onto the root lands before the first heading",
      "a1",
      "root",
      "before",
      ["b:a1", "h1:A", "h2:A1", "h3:A1x", "p:text", "h2:A2", "h1:B", "t:b1"],
    ],
    [
      "a heading2 inside a heading2 goes one level deeper",
      "A2",
      "A1",
      "inside",
      ["h1:A", "b:a1", "h2:A1", "h3:A1x", "p:text", "h3:A2", "h1:B", "t:b1"],
    ],
    ["a heading2 holding a heading3 cannot go deeper", "A1", "A2", "inside", null],
    ["not into its own section", "A", "A1x", "after", null],
    ["not onto itself", "A", "A", "inside", null],
    ["a heading not beside an item", "A2", "b1", "before", null],
    ["nothing inside an item", "b1", "a1", "inside", null],
  ])("%s", (_name, dragged, target, place, expected) => {
    const moved = move_node(DOC, node(DOC, dragged), node(DOC, target), place);
    expect(moved === null ? null : specs(moved)).toEqual(expected);
  });
});

describe("renaming and undo", () => {
  it("escapes the text and keeps unchanged or empty names", () => {
    const renamed = rename_node(DOC, node(DOC, "A"), "  a < b & c ") as Block[];
    expect(renamed[0]).toMatchObject({ content: "a &lt; b &amp; c", plainText: "a < b & c" });
    expect(renamed[1]).toBe(DOC[1]);
    expect(rename_node(DOC, node(DOC, "A"), " A ")).toBeNull();
    expect(rename_node(DOC, node(DOC, "A"), "  ")).toBeNull();
    expect(rename_node(DOC, node(DOC, "root"), "x")).toBeNull();
  });

  it("keeps only the last 100 lists", () => {
    const stack = new UndoStack();
    for (let i = 0; i < 101; i += 1) stack.push(blocks(`p:${i}`));
    expect(stack.size).toBe(100);
    let last: Block[] | undefined;
    for (let i = 0; i < 100; i += 1) last = stack.pop();
    expect(last?.[0]?.plainText).toBe("1");
    expect(stack.pop()).toBeUndefined();
  });
});
