// @vitest-environment happy-dom
import { block_with } from "../model/test-blocks";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Block } from "../../lib/types";
import { ATTACHMENT_LIMIT_BYTES, paste_attachment, type PasteContext } from "./paste";
import type { ListEdit } from "../model/block-list";

const attach = vi.hoisted(() => vi.fn());
vi.mock("../../lib/commands/content", () => ({ attach_file_bytes: attach }));

function sized_file(name: string, size: number): File {
  const file = new File(["x"], name, { type: "application/pdf" });
  Object.defineProperty(file, "size", { value: size });
  return file;
}

function context(pageId = "p"): { context: PasteContext; applied: ListEdit[] } {
  const applied: ListEdit[] = [];
  const blocks: Block[] = [block_with({ id: "a", pageId })];
  return {
    applied,
    context: {
      pageId,
      imageSaveMode: "assets",
      blocks: () => blocks,
      apply: (edit) => applied.push(edit),
    },
  };
}

function toasts(): string[] {
  const seen: string[] = [];
  window.addEventListener("quirlo:toast", (event) =>
    seen.push(String((event as CustomEvent).detail)),
  );
  return seen;
}

afterEach(() => attach.mockReset());

describe("attachment paste", () => {
  it("accepts exactly 200 MB and places a file block with a paragraph after it", async () => {
    attach.mockResolvedValue({ relPath: "f/a.pdf", fileName: "a.pdf", size: 5, mime: "" });
    const { context: target, applied } = context();
    await paste_attachment(target, "a", sized_file("a.pdf", ATTACHMENT_LIMIT_BYTES), true);
    expect(attach).toHaveBeenCalledOnce();
    const blocks = applied[0]?.blocks ?? [];
    expect(blocks.map((block) => block.blockType)).toEqual(["file", "paragraph"]);
    expect(blocks[0]?.props).toEqual({
      filePath: "f/a.pdf",
      fileName: "a.pdf",
      fileSize: 5,
      mimeType: "application/pdf",
    });
    expect(applied[0]?.caret).toEqual({ id: blocks[1]?.id, placement: "start" });
  });

  it("refuses one byte more without calling the back end", async () => {
    const seen = toasts();
    const { context: target, applied } = context();
    await paste_attachment(target, "a", sized_file("big.iso", ATTACHMENT_LIMIT_BYTES + 1), true);
    expect(attach).not.toHaveBeenCalled();
    expect(applied).toEqual([]);
    expect(seen).toContain("「big.iso」超过 200 MB，无法作为附件");
  });

  it("shows a failure without the back end's prefix", async () => {
    attach.mockRejectedValue(new Error("IO error: disk full"));
    const seen = toasts();
    const { context: target, applied } = context();
    await paste_attachment(target, "a", sized_file("a.pdf", 10), false);
    expect(seen).toContain("添加附件失败：disk full");
    expect(applied).toEqual([]);
  });

  it("refuses attachments in a local Markdown file", async () => {
    const seen = toasts();
    const { context: target } = context("local:/notes/a.md");
    await paste_attachment(target, "a", sized_file("a.pdf", 10), false);
    expect(seen).toContain("磁盘上的 Markdown 文件暂不支持附件，请在工作区页面里添加");
    expect(attach).not.toHaveBeenCalled();
  });
});
