import { describe, expect, it } from "vitest";
import {
  is_safe_link_href,
  local_path_from_href,
  normalize_link_href,
  safe_media_url,
} from "./addresses";

describe("is_safe_link_href", () => {
  it.each([
    ["https://example.com", true],
    ["HTTP://example.com", true],
    ["mailto:a@b.c", true],
    ["tel:+123", true],
    ["file:///C:/a.txt", true],
    ["vscode://file/x", true],
    ["#heading", true],
    ["./a.md", true],
    ["../a.md", true],
    ["/abs/path", true],
    ["notes/a.md", true],
    ["", false],
    ["   ", false],
    ["javascript:alert(1)", false],
    [" JaVa\tScript:alert(1)", false],
    ["java\u0000script:alert(1)", false],
    ["vbscript:msgbox", false],
    ["data:text/plain,hi", false],
    ["quirlo://block/a/b", false],
    ["chrome-extension:x", false],
    ["C:\\Users\\a.txt", false],
  ])("%j -> %s", (href, safe) => {
    expect(is_safe_link_href(href)).toBe(safe);
  });
});

describe("normalize_link_href", () => {
  it.each([
    ["  https://a.com/x y  ", "https://a.com/x%20y"],
    ["<https://a.com>", "https://a.com"],
    ["<>", ""],
    ["", ""],
    ["C:\\My Files\\a.txt", "file:///C:/My%20Files/a.txt"],
    ["d:/x.md", "file:///d:/x.md"],
    ["javascript:alert(1)", ""],
    ["data:text/html,x", ""],
    ["mailto:a b@c.d", "mailto:a b@c.d"],
    ["tel:+1 555", "tel:+1 555"],
    ["#my id", "#my%20id"],
    ["./a b.md", "./a%20b.md"],
    ["example.com", "https://example.com"],
    ["sub.example-x.org/path?q=1", "https://sub.example-x.org/path?q=1"],
    ["localhost", "https://localhost"],
    ["localhost:3000/a", "https://localhost:3000/a"],
    ["readme", "readme"],
    ["my notes", "my%20notes"],
    ["vscode://file/a b", "vscode://file/a%20b"],
  ])("%j -> %j", (raw, expected) => {
    expect(normalize_link_href(raw)).toBe(expected);
  });
});

describe("safe_media_url", () => {
  it.each([
    ["  https://a.com/i.png ", "https://a.com/i.png"],
    ["http://a.com/i.png", "http://a.com/i.png"],
    ["data:image/png;base64,AAA", "data:image/png;base64,AAA"],
    ["data:image/x-icon,AAA", "data:image/x-icon,AAA"],
    ["data:video/mp4;base64,AAA", "data:video/mp4;base64,AAA"],
    ["data:image/svg+xml,<svg/>", ""],
    ["data:text/html,<b>", ""],
    ["data:image/tiff;base64,AAA", ""],
    ["javascript:alert(1)", ""],
    ["j a v a s c r i p t:alert(1)", ""],
    ["ftp://a.com/i.png", ""],
    ["a.com/i.png", "https://a.com/i.png"],
    ["", ""],
  ])("%j -> %j", (raw, expected) => {
    expect(safe_media_url(raw)).toBe(expected);
  });
});

describe("local_path_from_href", () => {
  it.each([
    ["C:\\a\\b.txt", "C:\\a\\b.txt"],
    ["C:/a/b.txt?x=1#top", "C:\\a\\b.txt"],
    ["file:///C:/My%20Files/a.txt", "C:\\My Files\\a.txt"],
    ["FILE:///home/u/%E7%AC%94%E8%AE%B0.md#x", "/home/u/笔记.md"],
    ["file:///home/u/100%/a%20b.md", "/home/u/100%/a b.md"],
    ["https://a.com", null],
    ["./a.md", null],
  ])("%j -> %j", (href, expected) => {
    expect(local_path_from_href(href)).toBe(expected);
  });
});
