import { describe, expect, it } from "vitest";
import { image_address, image_source, recognised_text_as_markdown } from "./image-rules";

describe("typed image addresses", () => {
  it.each([
    ["https://a.org/x.png", "https://a.org/x.png"],
    [" HTTP://a.org/x.png ", "HTTP://a.org/x.png"],
    ["a.org/x.png", "https://a.org/x.png"],
    ["localhost:8080/x.png", "https://localhost:8080/x.png"],
    ["data:image/png;base64,AAAA", "data:image/png;base64,AAAA"],
    ["data:image/svg+xml,<svg onload=alert(1)>", ""],
    ["data:text/html,<script>", ""],
    ["ftp://a.org/x.png", ""],
    // Paths on disk are kept as typed: never a web address.
    ["images/whale.png", "images/whale.png"],
    ["whale.png", "whale.png"],
    ["./whale.png", "./whale.png"],
    ["../shared/whale.png", "../shared/whale.png"],
    ["/home/u/whale.png", "/home/u/whale.png"],
    ["file:///home/u/whale.png", "file:///home/u/whale.png"],
  ])("%j -> %j", (typed, address) => expect(image_address(typed)).toBe(address));
});

describe("where a stored image address leads", () => {
  const note = "local:/notes/travel/a.md";
  it.each([
    ["https://a.org/x.png", note, { kind: "web", src: "https://a.org/x.png" }],
    ["images/whale.png", note, { kind: "local", path: "/notes/travel/images/whale.png" }],
    ["./img/a%20b.png", note, { kind: "local", path: "/notes/travel/img/a b.png" }],
    ["../../up.png", note, { kind: "local", path: "/up.png" }],
    ["file:///srv/x.png", note, { kind: "local", path: "/srv/x.png" }],
    ["images/whale.png", "page-1", { kind: "local", path: "images/whale.png" }],
    ["javascript:alert(1)", "page-1", { kind: "none" }],
    // SVG data is shown as an image element's source, where its scripts never run.
    [
      "data:image/svg+xml;base64,PHN2Zy8+",
      "page-1",
      { kind: "web", src: "data:image/svg+xml;base64,PHN2Zy8+" },
    ],
    ["data:text/html,<svg>", "page-1", { kind: "none" }],
    ["", note, { kind: "none" }],
  ])("%j in %j", (stored, pageId, source) => expect(image_source(stored, pageId)).toEqual(source));
});

describe("recognised text as Markdown", () => {
  it("escapes block marks and puts every line in its own paragraph", () => {
    const text = "# Title\n> quoted\n\n* star\n+ plus\n- dash\n12. numbered\n#hashtag\nplain";
    expect(recognised_text_as_markdown(text)).toBe(
      [
        "\\# Title",
        "\\> quoted",
        "\\* star",
        "\\+ plus",
        "\\- dash",
        "12\\. numbered",
        "#hashtag",
        "plain",
      ].join("\n\n"),
    );
  });
});
