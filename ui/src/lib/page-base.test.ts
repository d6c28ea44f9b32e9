import { describe, expect, it } from "vitest";
import { rebase, save_base, stored_state } from "./page-base";
import type { Block } from "./types";
import { block_with } from "../editor/model/test-blocks";

const block = (id: string, content = id): Block => block_with({ id, content });
const contents = (blocks: Block[] | null) => blocks?.map((b) => `${b.id}=${b.content}`) ?? null;

describe("save_base", () => {
  it("names the blocks added, changed and removed since the stored state", () => {
    const a = block("a");
    const state = stored_state("T0", [a, block("b"), block("c")]);
    const base = save_base(state, [a, block("b", "b2"), block("n")]);
    expect(base.baseUpdatedAt).toBe("T0");
    expect(base.changedIds.sort()).toEqual(["b", "c", "n"]);
    expect(base.addedIds).toEqual(["n"]);
    expect(base.movedIds).toEqual([]);
    // An equal block made anew is unchanged; its plain text is the store's to make.
    expect(
      save_base(state, [a, { ...block("b"), plainText: "other" }, block("c")]).changedIds,
    ).toEqual([]);
  });
});

describe("save_base's moves", () => {
  const ids = ["a", "b", "c", "d", "e"];
  const state = stored_state(
    "T0",
    ids.map((id) => block(id)),
  );
  it.each<[string, string[], string[]]>([
    ["one block down", ["a", "c", "d", "b", "e"], ["b"]],
    ["one block to the top", ["e", "a", "b", "c", "d"], ["e"]],
    ["a block inserted and one removed are no moves", ["a", "n", "c", "d", "e"], []],
    ["two swapped", ["b", "a", "c", "d", "e"], ["b"]],
  ])("%s", (_name, order, moved) => {
    const base = save_base(
      state,
      order.map((id) => block(id)),
    );
    expect(base.movedIds).toEqual(moved);
    expect(base.changedIds.every((id) => !state.blocks.has(id) || !order.includes(id))).toBe(true);
  });
});

describe("rebase", () => {
  const a = block("a");
  const b = block("b");
  const c = block("c");
  const reference = stored_state("T0", [a, b, c]).blocks;
  it.each<[string, Block[], Block[], string[] | null]>([
    [
      "a block saved elsewhere under an edit here",
      [a, block("b", "b mine"), c],
      [block("a", "a theirs"), b, c],
      ["a=a theirs", "b=b mine", "c=c"],
    ],
    [
      "removed here, added there",
      [a, b, block("n")],
      [a, b, c, block("m")],
      ["a=a", "b=b", "n=n", "m=m"],
    ],
    ["removed there, unchanged here", [a, b, block("n")], [a, c], ["a=a", "n=n"]],
    [
      "the same block changed on both sides",
      [block("a", "mine"), b, c],
      [block("a", "theirs"), b, c],
      null,
    ],
    ["changed here, removed there", [block("a", "mine"), b, c], [b, c], null],
    [
      "moved here, changed there",
      [c, a, b],
      [block("a", "a theirs"), b, c],
      ["c=c", "a=a theirs", "b=b"],
    ],
    [
      "changed here, moved and added there",
      [a, block("b", "b mine"), c],
      [c, block("n"), a, b],
      ["c=c", "n=n", "a=a", "b=b mine"],
    ],
  ])("%s", (_name, shown, fresh, expected) => {
    expect(contents(rebase(shown, reference, fresh))).toEqual(expected);
  });
  it("numbers the blocks by their place, which the editor orders them by", () => {
    const numbered = (ids: string[]) => ids.map((id, at) => block_with({ id, sortOrder: at }));
    const stored = numbered(["a", "b", "c"]);
    const shown = numbered(["a", "n", "m", "b", "c"]);
    const fresh = numbered(["a", "b", "c", "d"]);
    const merged = rebase(shown, stored_state("T0", stored).blocks, fresh);
    expect(merged?.map((one) => [one.id, one.sortOrder])).toEqual(
      ["a", "n", "m", "b", "c", "d"].map((id, at) => [id, at]),
    );
  });
});
