// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { document_svg, prepare_for_painting, slice_plan } from "./png-exporter";

describe("slice_plan", () => {
  it.each([
    [
      15000,
      [
        [0, 7000],
        [7000, 7000],
        [14000, 1000],
      ],
    ],
    [7000, [[0, 7000]]],
    [
      7001,
      [
        [0, 7000],
        [7000, 1],
      ],
    ],
    [320, [[0, 320]]],
  ])("a page %i px high", (height, slices) => {
    expect(slice_plan(height)).toEqual(slices);
  });
});

function frame_document(body: string, style = ""): Document {
  const doc = document.implementation.createHTMLDocument("t");
  const element = doc.createElement("style");
  element.textContent = style;
  doc.head.appendChild(element);
  doc.body.innerHTML = body;
  return doc;
}

describe("prepare_for_painting", () => {
  it("keeps data images, turns the rest into a grey line and drops footers", () => {
    const doc = frame_document(
      '<p><img src="https://example.com/a.png" alt="封面"><img src="assets/b.png">' +
        '<img src="data:image/png;base64,AAAA" alt="内嵌"></p><footer>由栖页导出</footer>',
    );
    prepare_for_painting(doc);
    expect(doc.querySelector("footer")).toBeNull();
    expect([...doc.querySelectorAll("img")].map((image) => image.alt)).toEqual(["内嵌"]);
    expect(doc.body.textContent).toBe("[图片] 封面[图片] assets/b.png");
  });
});

describe("document_svg", () => {
  it("stays well-formed whatever the styles and text hold", () => {
    const doc = frame_document(
      "<p>a &amp; b &lt;c&gt;<br>done</p>",
      'p::after { content: "</style><script>x</script>&"; } a > b {}',
    );
    const svg = document_svg(doc, 1234);
    const parsed = new DOMParser().parseFromString(svg, "image/svg+xml");
    expect(parsed.querySelector("parsererror")).toBeNull();
    expect(svg).toMatch(/^<svg [^>]*width="860" height="1234">/);
    expect(svg).not.toMatch(/<\/style>[^]*<\/style>/);
    expect(svg).not.toContain("<script");
    expect(parsed.documentElement.textContent).toContain("a & b <c>");
  });
});
