import { describe, expect, it } from "vitest";
import { image_address, recognised_text_as_markdown } from "./image-rules";

describe("typed image addresses", () => {
  it.each([
    ["https://a.org/x.png", "https://a.org/x.png"],
    [" HTTP://a.org/x.png ", "HTTP://a.org/x.png"],
    ["a.org/x.png", "https://a.org/x.png"],
    ["data:image/png;base64,AAAA", "data:image/png;base64,AAAA"],
    ["data:image/svg+xml,<svg onload=alert(1)>", ""],
    ["data:text/html,<script>", "https://data:text/html,<script>"],
  ])("%j -> %j", (typed, address) => expect(image_address(typed)).toBe(address));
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
