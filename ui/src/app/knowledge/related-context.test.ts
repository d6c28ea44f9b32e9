import { describe, expect, it } from "vitest";
import type { PageDetail } from "../../lib/types";
import { first_characters, related_context } from "./related-context";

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
});
