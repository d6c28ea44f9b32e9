import { describe, expect, it } from "vitest";
import { cover_background, css_string_escape } from "./cover";
import { openable_url } from "./external-link";
import { make_page_icon, page_icon_text, parse_page_icon } from "./page-icon";

describe("openable_url", () => {
  it.each([
    ["https://example.com/a?b=1", "https://example.com/a?b=1"],
    ["  http://example.com  ", "http://example.com/"],
    ["mailto:someone@example.com", "mailto:someone@example.com"],
    ["HTTPS://EXAMPLE.COM", "https://example.com/"],
    ["javascript:alert(1)", null],
    ["JavaScript:alert(1)", null],
    [" javascript:alert(1)", null],
    ["data:text/html,<script>alert(1)</script>", null],
    ["file:///etc/passwd", null],
    ["vbscript:msgbox", null],
    ["quirlo://localhost/x", null],
    ["/relative/path", null],
    ["example.com", null],
    ["", null],
  ])("%j", (text, expected) => {
    expect(openable_url(text)).toBe(expected);
  });
});

describe("cover_background", () => {
  it.each([
    [null, null],
    ["   ", null],
    ["https://example.com/a.png", 'center / cover no-repeat url("https://example.com/a.png")'],
    [
      'https://example.com/a.png") , url("https://evil/track',
      'center / cover no-repeat url("https://example.com/a.png\\") , url(\\"https://evil/track")',
    ],
    ["http://x/a\\b\nc", 'center / cover no-repeat url("http://x/a\\\\b\\a c")'],
    ["data:image/png;base64,AAAA", 'center / cover no-repeat url("data:image/png;base64,AAAA")'],
    ["data:text/html,<script>", null],
    ["data:image/svg", null],
    [
      "linear-gradient(120deg, #f6efe2 0%, #e9dfd0 52%, #dce5ea 100%)",
      "linear-gradient(120deg, #f6efe2 0%, #e9dfd0 52%, #dce5ea 100%)",
    ],
    ["#ffcc00", "#ffcc00"],
    ["url(https://evil/track)", null],
    ["red; position: fixed", null],
    ["red}body{display:none", null],
    ["</style><script>", null],
  ])("%j", (value, expected) => {
    expect(cover_background(value)).toBe(expected);
  });

  it("escapes quotes, backslashes and control characters", () => {
    expect(css_string_escape('a"b\\c\u0000d\u007f')).toBe('a\\"b\\\\c\\0 d\\7f ');
  });
});

describe("page icons", () => {
  it.each([
    ["lucide:Star", { name: "Star", colour: null }],
    ["lucide:Star:#d44c47", { name: "Star", colour: "#d44c47" }],
    ["lucide:Star:red", { name: "Star", colour: null }],
    ["lucide:Star:#12", { name: "Star", colour: null }],
    ["🚀", null],
    ["", null],
  ])("parse %j", (value, expected) => {
    expect(parse_page_icon(value)).toEqual(expected);
  });

  it.each([
    ["🚀", "📄", "🚀"],
    ["", "📄", "📄"],
    ["lucide:Star", "🗃️", "🗃️"],
  ])("text of %j", (value, fallback, expected) => {
    expect(page_icon_text(value, fallback)).toBe(expected);
  });

  it("makes values with and without a colour", () => {
    expect(make_page_icon("Star")).toBe("lucide:Star");
    expect(make_page_icon("Star", "#abc")).toBe("lucide:Star:#abc");
  });
});
