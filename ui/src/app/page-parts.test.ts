import { describe, expect, it, vi } from "vitest";

const asked: string[] = [];
let editorArrives: () => void = () => undefined;
const editorHeld = new Promise<void>((resolve) => (editorArrives = resolve));

vi.mock("../editor/page-editor", async () => {
  asked.push("page editor");
  await editorHeld;
  return { PageEditor: () => null };
});
vi.mock("katex", () => {
  asked.push("katex");
  return { default: {} };
});

describe("the page editor's code", () => {
  // A page that preloads nothing (the desktop window's) asks each level of imports only once the
  // level above has arrived; KaTeX, the deepest and largest, is asked beside the editor.
  it("asks KaTeX while the editor's own chunk is still on its way", async () => {
    const { PageEditor } = await import("./page-parts");
    PageEditor.preload();
    await vi.waitFor(() => expect(asked).toContain("katex"), { timeout: 30_000 });
    expect(asked).toContain("page editor");
    editorArrives();
  });
});
