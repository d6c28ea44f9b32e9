// @vitest-environment happy-dom
// The host adds a long page's later parts at the end of the list it gave: the editor keeps the
// edits made meanwhile and their undo history, and upgrades only the blocks added.
import { act, useLayoutEffect, useState } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { mount, unmount_all } from "../../lib/test-react";
import type { Block } from "../../lib/types";
import { block_with } from "../model/test-blocks";
import { useBlockModel, type BlockModel } from "./use-block-model";

const line = (at: number, content = `line ${at}`) =>
  block_with({ id: `b${at}`, content, sortOrder: at });
const lines = (from: number, to: number) =>
  Array.from({ length: to - from }, (_, offset) => line(from + offset));

// What the host shows after each render: the model, its list and a way to give it another.
const host: { model?: BlockModel; held?: Block[]; give?: (blocks: Block[]) => void } = {};
let reported: Block[][];

/** The host keeps what the editor reports, as the page session does. */
function Host({ first }: { first: Block[] }) {
  const [blocks, setBlocks] = useState(first);
  const model = useBlockModel(
    "p",
    blocks,
    () => [],
    (next) => {
      reported.push(next);
      setBlocks(next);
    },
  );
  useLayoutEffect(() => {
    Object.assign(host, { model, held: blocks, give: setBlocks });
  }, [model, blocks]);
  return null;
}

const model = () => host.model!;
const contents = () => model().blocks.map((block) => block.content);
const edit_first = (content: string) =>
  act(() =>
    model().commit([
      { ...model().current_blocks()[0]!, content },
      ...model().current_blocks().slice(1),
    ]),
  );
/** The host's list with `added` after it, as a later part arrives. */
const add = (added: Block[]) => act(() => host.give!([...host.held!, ...added]));

beforeEach(() => {
  reported = [];
  mount(<Host first={lines(0, 3)} />);
});
afterEach(unmount_all);

describe("blocks added at the end by the host", () => {
  it("keep the edits made before them, numbered after them, and upgrade only what was added", () => {
    edit_first("edited");
    const kept = model().blocks.slice(0, 3);
    add([...lines(3, 5), line(5, "**bold**")]);
    add(lines(6, 8));
    expect(contents()).toEqual([
      "edited",
      ...lines(1, 5).map((block) => block.content),
      "<b>bold</b>",
      "line 6",
      "line 7",
    ]);
    expect(model().blocks.map((block) => block.sortOrder)).toEqual([0, 1, 2, 3, 4, 5, 6, 7]);
    expect(model().blocks.slice(0, 3)).toEqual(kept);
    expect(
      model()
        .blocks.slice(0, 3)
        .every((block, at) => block === kept[at]),
    ).toBe(true);
  });

  it("keep the undo history of the edits made before them, undoing onto the whole page", () => {
    edit_first("edited");
    add(lines(3, 6));
    act(() => void model().undo());
    expect(contents()).toEqual(lines(0, 6).map((block) => block.content));
    expect(reported.at(-1)).toHaveLength(6);
    act(() => void model().redo());
    expect(contents()[0]).toBe("edited");
    expect(contents()).toHaveLength(6);
  });

  it("after an edit made between two parts, go after that edit", () => {
    add(lines(3, 5));
    act(() => model().commit([...model().current_blocks(), line(99, "typed at the end")]));
    add(lines(5, 7));
    expect(contents()).toEqual([
      ...lines(0, 5).map((block) => block.content),
      "typed at the end",
      "line 5",
      "line 6",
    ]);
  });

  it("is not taken for an addition when the host's list changed otherwise: it is shown afresh", () => {
    edit_first("edited");
    act(() => host.give!([line(0, "stored elsewhere"), ...lines(1, 5)]));
    expect(contents()).toEqual(["stored elsewhere", "line 1", "line 2", "line 3", "line 4"]);
    // Nothing is left to undo: the list given replaced the history.
    act(() => void model().undo());
    expect(contents()[0]).toBe("stored elsewhere");
  });
});
