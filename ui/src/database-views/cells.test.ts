import { describe, expect, it } from "vitest";
import { cell_text, display_date, is_checked, is_empty, parse_number, link_target } from "./cells";

describe("cell readers", () => {
  it.each([
    [true, true],
    [1, true],
    ["true", true],
    ["1", true],
    ["yes", false],
    [0, false],
    [null, false],
  ])("checkbox %j reads %j", (value, checked) => {
    expect(is_checked(value)).toBe(checked);
  });

  it.each([
    ["checkbox", false, true],
    ["checkbox", "1", false],
    ["text", null, true],
    ["text", "   ", true],
    ["text", 0, false],
    ["multi_select", [], true],
    ["multi_select", " , ", true],
    ["multi_select", ["a"], false],
    ["number", "", true],
    ["number", "abc", true],
    ["number", 0, false],
    ["number", "5.0", false],
    ["date", "2026-01-02", false],
  ])("%s %j empty: %j", (colType, value, empty) => {
    expect(is_empty({ colType }, value)).toBe(empty);
  });

  it("shows values of unexpected types as text", () => {
    expect(cell_text({ a: [1, { b: 2 }] })).toBe('{"a":[1,{"b":2}]}');
    expect(cell_text(1e21)).toBe("1e+21");
    const loop: Record<string, unknown> = {};
    loop.self = loop;
    expect(cell_text(loop)).toBe("");
  });

  it.each([
    ["2026-03-04T10:00:00Z", "2026/03/04"],
    ["soon", "soon"],
    [null, ""],
  ])("date %j shows %j", (value, shown) => {
    expect(display_date(value)).toBe(shown);
  });

  it.each([
    ["5", 5],
    [" -1.5 ", -1.5],
    ["", null],
    ["1e400", null],
    [Number.NaN, null],
    [true, null],
  ])("number %j reads %j", (value, number) => {
    expect(parse_number(value)).toBe(number);
  });

  it.each([
    ["example.com/a", "https://example.com/a"],
    ["mailto:a@b.c", "mailto:a@b.c"],
    ["HTTP://x.org", "http://x.org/"],
    ["javascript:alert(1)", null],
    ["file:///etc/passwd", null],
    ["data:text/html,<b>", null],
    ["  ", null],
  ])("link %j opens as %j", (text, url) => {
    expect(link_target(text)).toBe(url);
  });
});
