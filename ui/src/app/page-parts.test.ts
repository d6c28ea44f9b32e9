import { describe, expect, it, vi } from "vitest";

const asked: string[] = [];

vi.mock("../editor/page-editor", () => {
  asked.push("page editor");
  return { PageEditor: () => null };
});
vi.mock("katex", () => {
  asked.push("katex");
  return { default: {} };
});

describe("the page editor's code", () => {
  // KaTeX, the editor's largest import, is left to the editor's first page being typable (or a
  // formula shown): running it first held the window's first page back.
  it("does not bring KaTeX with it", async () => {
    const { PageEditor } = await import("./page-parts");
    PageEditor.preload();
    await vi.waitFor(() => expect(asked).toContain("page editor"), { timeout: 30_000 });
    expect(asked).not.toContain("katex");
  });
});
