import { describe, expect, it } from "vitest";
import type { SaveBlockItem } from "../types";
import { save_request_bytes } from "./save-request";

const decoder = new TextDecoder("utf-8", { fatal: true });
const save_request_text = (pageId: string, blocks: readonly SaveBlockItem[]) =>
  decoder.decode(save_request_bytes(pageId, blocks));

const item = (id: string, fields: Partial<SaveBlockItem> = {}): SaveBlockItem =>
  Object.freeze({
    id,
    blockType: "paragraph",
    content: `text of ${id}`,
    plainText: `text of ${id}`,
    props: {},
    sortOrder: 0,
    ...fields,
  });

describe("save_request_bytes", () => {
  it.each<[string, string, SaveBlockItem[]]>([
    ["an empty page", "p", []],
    ["a page id needing escapes", 'p"\\\n\u2028', [item("a")]],
    [
      "texts needing escapes",
      "p",
      [item("a", { content: '<b>"quoted"</b>\\ \t\n\r\u0000\u001f\u007f', plainText: "\b\f" })],
    ],
    [
      "unicode: Chinese, emoji, lone surrogates, separators",
      "p",
      [item("块", { content: "中文 😀 \ud800 \udc00 \u2028\u2029", plainText: "é́" })],
    ],
    [
      "props objects",
      "p",
      [
        item("a", { blockType: "todo", props: { checked: true, color: "red" } }),
        item("b", {
          blockType: "table",
          props: {
            headers: ["列 1", 'b"'],
            rows: [
              ["1", "2"],
              ["", "\n"],
            ],
          },
        }),
        item("c", { props: { level: 2, ratio: 0.5, missing: undefined } }),
      ],
    ],
    ["blank ids and large sort orders", "p", [item(""), item(" ", { sortOrder: 2 ** 53 - 1 })]],
    ["an item that is not frozen", "p", [{ ...item("a"), content: "open" }]],
  ])("writes %s as JSON.stringify and UTF-8 do", (_name, pageId, blocks) => {
    expect(save_request_text(pageId, blocks)).toBe(JSON.stringify({ pageId, blocks }));
  });

  it("writes a changed block among kept ones, and a list whose blocks moved", () => {
    const blocks = Array.from({ length: 50 }, (_, index) =>
      item(`b${index}`, { sortOrder: index }),
    );
    expect(save_request_text("p", blocks)).toBe(JSON.stringify({ pageId: "p", blocks }));
    const edited = [...blocks];
    edited[25] = item("b25", { content: "typed 中", sortOrder: 25 });
    expect(save_request_text("p", edited)).toBe(JSON.stringify({ pageId: "p", blocks: edited }));
    const moved = [...edited.slice(49), ...edited.slice(0, 49)];
    expect(save_request_text("q", moved)).toBe(JSON.stringify({ pageId: "q", blocks: moved }));
  });

  it("writes the base a save was made from after the blocks", () => {
    const blocks = [item("a"), item("b")];
    const base = {
      baseUpdatedAt: "2026-01-02T03:04:05.123456789+00:00",
      changedIds: ["a", '"'],
      addedIds: ['"'],
      movedIds: ["b"],
    };
    const text = decoder.decode(save_request_bytes("p", blocks, base));
    expect(text).toBe(JSON.stringify({ pageId: "p", blocks, ...base }));
    expect(decoder.decode(save_request_bytes("p", [], { ...base, changedIds: [] }))).toBe(
      JSON.stringify({ pageId: "p", blocks: [], ...base, changedIds: [] }),
    );
  });

  it("never answers a kept text for an item changed in place", () => {
    const open: SaveBlockItem = { ...item("a") };
    save_request_text("p", [open]);
    open.content = "changed";
    expect(save_request_text("p", [open])).toContain('"content":"changed"');
  });
});
