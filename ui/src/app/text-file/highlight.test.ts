import { describe, expect, it } from "vitest";
import { file_type_by_id } from "./file-types";
import { colour_lines, LineCache } from "./highlight";

/** Each line as "class:text" runs joined by spaces; plain runs as their text in quotes. */
function coloured(typeId: string, text: string): string[] {
  const results = colour_lines(new LineCache(file_type_by_id(typeId)), text.split("\n"));
  return results.map((result) =>
    result.tokens
      .filter((token) => token.text.trim() !== "")
      .map((token) => `${token.cls ?? "_"}:${token.text.trim()}`)
      .join(" "),
  );
}

describe("colouring", () => {
  it.each([
    ["plain", "if <b>", ["_:if <b>"]],
    ["js", "const f = go(1.5e3) // note", ["k:const _:f = f:go _:( n:1.5e3 _:) c:// note"]],
    ["js", "a /* open\nstill */ b", ["_:a c:/* open", "c:still */ _:b"]],
    ["js", "x = `one\ntwo` + 1", ["_:x = s:`one", "s:two` _:+ n:1"]],
    ["py", 's = """doc\n# not comment\n"""', ['_:s = s:"""doc', "s:# not comment", 's:"""']],
    ["json", '{"key": "value", "n": 0x1F}', ['_:{ a:"key" _:: s:"value" _:, a:"n" _:: n:0x1F _:}']],
    ["lua", "--[[ block\n]] x -- line", ["c:--[[ block", "c:]] _:x c:-- line"]],
    ["sql", "SELECT id FROM t", ["k:SELECT _:id k:FROM _:t"]],
    ["ini", "[core]\nname = 1 ; x", ["k:[core]", "a:name _:= n:1 c:; x"]],
    ["yaml", "- key: yes", ["p:- a:key _:: k:yes"]],
    [
      "markup",
      '<a href="x">&amp;<!-- c\n-->',
      ['t:<a a:href _:= s:"x" t:> n:&amp; c:<!-- c', "c:-->"],
    ],
    ["log", "2024-01-02 10:00:01,5 ERROR boom", ["n:2024-01-02 10:00:01,5 err:ERROR _:boom"]],
    ["bat", "rem note\necho rem x", ["c:rem note", "k:echo _:rem x"]],
    ["rs", "let v2 = 1_000u32;", ["k:let _:v2 = n:1_000u32 _:;"]],
  ])("%s %j", (typeId, text, expected) => {
    expect(coloured(typeId, text)).toEqual(expected);
  });

  it("keeps markup as text", () => {
    const tokens = colour_lines(new LineCache(file_type_by_id("plain")), [
      "<img src=x onerror=alert(1)></textarea>",
    ])[0]?.tokens;
    expect(tokens).toEqual([{ text: "<img src=x onerror=alert(1)></textarea>", cls: null }]);
  });
});
