import { describe, expect, it } from "vitest";
import type { Block, PageDetail } from "../../../lib/types";
import { test_page } from "../../markdown/test-pages";
import { new_block } from "../../model/block-types";
import { reference_body, reference_state } from "./reference-state";

function block(id: string, type: string, content: string, props = {}): Block {
  return { ...new_block("p", type, content, props), id };
}

function detail(isTrashed: boolean, blocks: Block[]): PageDetail {
  const page = test_page("p", "Source", { isTrashed });
  return { page, blocks, breadcrumbs: [], backlinks: [], children: [] };
}

describe("reference state", () => {
  const source = block("b", "paragraph", "hi");
  it.each([
    [null, "找不到原文所在页面"],
    [detail(true, [source]), "原文所在页面已移到回收站"],
    [detail(false, []), "原文的这一块已被删除"],
  ])("%#: %s", (answer, reason) =>
    expect(reference_state("b", answer)).toEqual({ kind: "missing", reason }),
  );

  it("finds the block on a live page", () => {
    expect(reference_state("b", detail(false, [source]))).toMatchObject({
      kind: "ok",
      block: source,
    });
  });
});

describe("reference body", () => {
  it.each([
    [block("b", "code", "<b>x</b>"), { kind: "source", text: "<b>x</b>" }],
    [block("b", "todo", "<b>do</b>"), { kind: "html", html: "<b>do</b>" }],
    [block("b", "table", "", { headers: ["a"], rows: [["b"]] }), { kind: "text", text: "a b" }],
    [block("b", "divider", ""), { kind: "text", text: "（这个块没有文字内容）" }],
    [block("b", "paragraph", ""), { kind: "text", text: "（这个块没有文字内容）" }],
  ])("%#", (source, body) => expect(reference_body(source)).toEqual(body));
});
