import katex from "katex";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { load_formula_renderer, render_formula } from "./render-formula";

afterEach(() => {
  vi.restoreAllMocks();
});

describe("render_formula before KaTeX has arrived", () => {
  it("renders nothing and asks for KaTeX, then renders", async () => {
    vi.resetModules();
    const fresh = await import("./render-formula");
    expect(fresh.render_formula("x^2", false)).toBeNull();
    await fresh.load_formula_renderer();
    expect(fresh.render_formula("x^2", false)).toContain('class="katex"');
  });
});

beforeAll(() => load_formula_renderer());

describe("render_formula", () => {
  it.each([
    ["E = mc^2", true, 'class="katex-display"'],
    ["E = mc^2", false, 'class="katex"'],
    ["\\frac{a}{b}", true, 'class="mfrac"'],
  ])("renders %j (display %s)", (source, display, marker) => {
    const html = render_formula(source, display) ?? "";
    expect(html).toContain(marker);
    expect(html.includes("katex-display")).toBe(display);
  });

  it("shows a syntax error inside the output instead of throwing", () => {
    const html = render_formula("\\frac{a}{", true);
    expect(html).toContain("katex-error");
    expect(html).not.toContain("<script");
  });

  it("keeps links and raw markup inert", () => {
    const html = render_formula('\\href{javascript:alert(1)}{x} <img src=x onerror="a">', false);
    expect(html).not.toMatch(/<a\b|href=/);
    expect(html).not.toContain("<img");
  });

  it("falls back to the escaped source when the renderer fails", () => {
    vi.spyOn(katex, "renderToString").mockImplementation(() => {
      throw new Error("boom");
    });
    expect(render_formula(`<b>"x" & 'y'</b>`, true)).toBe(
      "&lt;b&gt;&quot;x&quot; &amp; &#39;y&#39;&lt;/b&gt;",
    );
  });
});
