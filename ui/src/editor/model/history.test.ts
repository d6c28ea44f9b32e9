import { block_with } from "./test-blocks";
import { describe, expect, it } from "vitest";
import type { Block } from "../../lib/types";
import {
  EMPTY_HISTORY,
  HISTORY_LIMIT,
  first_difference,
  record_change,
  redo,
  single_changed_block,
  undo,
} from "./history";

function block(id: string, content = "", extra: Partial<Block> = {}): Block {
  return block_with({ id, content, ...extra });
}

const a = block("a", "x");
const b = block("b", "y");

describe("single changed block", () => {
  it.each([
    ["content of one block", [a, b], [a, block("b", "yz")], "b"],
    ["renumbering alongside", [a, b], [{ ...a, sortOrder: 5 }, block("b", "yz")], "b"],
    ["two contents", [a, b], [block("a", "1"), block("b", "2")], null],
    ["a props change", [a, b], [a, block("b", "yz", { props: { color: "red" } })], null],
    ["a type change", [a, b], [a, block("b", "y", { blockType: "quote" })], null],
    ["a length change", [a, b], [a], null],
    ["nothing", [a, b], [a, b], null],
  ])("%s", (_name, before, after, expected) =>
    expect(single_changed_block(before, after)).toBe(expected),
  );
});

describe("recording", () => {
  const typed = (text: string) => [a, block("b", text)];

  it("groups typing in one block within a second and starts a new step after a pause", () => {
    const start = [a, b];
    const one = typed("y1");
    const two = typed("y12");
    const three = typed("y123");
    let history = record_change(EMPTY_HISTORY, start, one, 1000);
    history = record_change(history, one, two, 1999);
    expect(history.past).toEqual([start]);
    history = record_change(history, two, three, 2999);
    expect(history.past).toEqual([start, two]);
  });

  it("does not group edits of another block or a structural change", () => {
    const start = [a, b];
    const one = typed("y1");
    const other = [block("a", "x1"), one[1] as Block];
    let history = record_change(EMPTY_HISTORY, start, one, 0);
    history = record_change(history, one, other, 10);
    expect(history.past).toHaveLength(2);
    history = record_change(history, other, [...other, block("c")], 20);
    expect(history.past).toHaveLength(3);
    expect(history.groupBlockId).toBeNull();
  });

  it("keeps at most the newest 200 steps", () => {
    let history = EMPTY_HISTORY;
    let current: Block[] = [block("0")];
    for (let step = 1; step <= HISTORY_LIMIT + 5; step += 1) {
      const next = [block(String(step))];
      history = record_change(history, current, next, step * 5000);
      current = next;
    }
    expect(history.past).toHaveLength(HISTORY_LIMIT);
    expect(history.past[0]?.[0]?.id).toBe("5");
  });

  it("undoes and redoes, and a new edit clears the redo list", () => {
    const start = [a];
    const next = [a, b];
    const history = record_change(EMPTY_HISTORY, start, next, 0);
    const undone = undo(history, next);
    expect(undone?.blocks).toBe(start);
    const redone = redo(undone!.history, start);
    expect(redone?.blocks).toBe(next);
    expect(redone?.history.groupBlockId).toBeNull();
    const after = record_change(undone!.history, start, [b], 10);
    expect(after.future).toEqual([]);
    expect(undo(EMPTY_HISTORY, start)).toBeNull();
    expect(redo(EMPTY_HISTORY, start)).toBeNull();
  });
});

describe("caret after undo", () => {
  it.each([
    ["first differing position", [a, b], [a, block("b", "q")], "b"],
    ["shorter list", [a, b], [a], "a"],
    ["same list", [a, b], [a, b], null],
  ])("%s", (_name, before, after, expected) =>
    expect(first_difference(before, after)).toBe(expected),
  );
});
