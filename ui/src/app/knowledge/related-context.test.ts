import { describe, expect, it } from "vitest";
import type { PageDetail } from "../../lib/types";
import { first_characters, prose_of_markdown, related_context } from "./related-context";

describe("related context", () => {
  it("cuts by characters, never inside one", () => {
    expect(first_characters("a😀b", 2)).toBe("a😀");
    expect(first_characters("abc", 10)).toBe("abc");
  });

  it("joins a page's non-empty plain texts and keeps 6,000 characters", () => {
    const block = (plainText: string) => ({ plainText }) as PageDetail["blocks"][number];
    const detail = {
      page: { id: "p1", title: "T" },
      blocks: [block("one"), block(""), block("x".repeat(7000))],
    } as unknown as PageDetail;
    const context = related_context(detail, null);
    expect(context?.sourceKind).toBe("workspace_page");
    expect(context?.contentText.startsWith("one\nxxx")).toBe(true);
    expect([...(context?.contentText ?? "")].length).toBe(6000);
    expect(related_context(null, null)).toBeNull();
  });

  it("leaves out code, diagram and formula blocks of a page", () => {
    const block = (blockType: string, plainText: string) =>
      ({ blockType, plainText }) as PageDetail["blocks"][number];
    const detail = {
      page: { id: "p1", title: "T" },
      blocks: [
        block("paragraph", "whales sing"),
        block("code", "function f() { return 1; }"),
        block("math", "\\frac{a}{b}"),
        block("mermaid", "graph TD; A-->B"),
        block("bullet", "krill"),
      ],
    } as unknown as PageDetail;
    expect(related_context(detail, null)?.contentText).toBe("whales sing\nkrill");
  });

  it.each([
    [
      "a fenced code block",
      "whales\n```js\nfunction f() { return 1; }\n```\nkrill",
      "whales\nkrill",
    ],
    ["a longer fence holding a shorter one", "a\n````\n```\nreturn\n````\nb", "a\nb"],
    ["a tilde fence", "a\n~~~\nreturn\n~~~\nb", "a\nb"],
    ["a display formula", "a\n$$\n\\frac{1}{2}\n$$\nb", "a\nb"],
    ["a one-line display formula", "a\n$$ \\frac{1}{2} $$\nb", "a\nb"],
    ["an unclosed fence", "a\n```\nreturn", "a"],
    ["prose alone", "# Title\ntext with `code`", "# Title\ntext with `code`"],
  ])("keeps the prose of a note around %s", (_name, markdown, prose) => {
    expect(prose_of_markdown(markdown)).toBe(prose);
  });

  it("reads a local note's prose only", () => {
    const local = { filePath: "/n/a.md", title: "a", markdown: "x\n```\nreturn\n```\ny" };
    expect(related_context(null, local as never)?.contentText).toBe("x\ny");
  });
});
