import { describe, expect, it } from "vitest";
import { MINDMAP_NEEDS_NOTE, MINDMAP_NEEDS_UNLOCK, mindmap_refusal } from "./use-picture-views";

describe("mind map entry", () => {
  const shown = {
    textFile: false,
    localFile: false,
    pageType: "doc" as string | null,
    encryptedLocked: false,
  };
  it.each([
    ["a note page", {}, null],
    ["a local Markdown file", { localFile: true, pageType: null }, null],
    ["a text file", { textFile: true }, MINDMAP_NEEDS_NOTE],
    ["a database page", { pageType: "database" }, MINDMAP_NEEDS_NOTE],
    ["nothing open", { pageType: null }, MINDMAP_NEEDS_NOTE],
    ["a locked encrypted page", { encryptedLocked: true }, MINDMAP_NEEDS_UNLOCK],
  ])("%s", (_name, patch, expected) => {
    expect(mindmap_refusal({ ...shown, ...patch })).toBe(expected);
  });
});
