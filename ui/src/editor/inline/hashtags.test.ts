import { describe, expect, it } from "vitest";
import { find_hashtags } from "./hashtags";

const tags = (text: string) => find_hashtags(text).map((match) => match.tag);

describe("find_hashtags", () => {
  // The same cases as the back end's tag extraction, which must agree (it also folds duplicates).
  it.each([
    ["#start and #end", ["start", "end"]],
    ["a#b 1#c ##d .#e @#f &#g -#h /#i :#j =#k ?#l _#m \\#n", []],
    ["(#open)，#逗号\n#line", ["open", "逗号", "line"]],
    ["#中文标签 #Été", ["中文标签", "Été"]],
    ["#trail/- #a/b_c-d", ["trail", "a/b_c-d"]],
    ["#/lead #a//b #2024 #2024q1 #-dash", ["2024q1", "-dash"]],
    ["# alone #", []],
    ["#x#y", ["x"]],
    ["#a- and #标签", ["a", "标签"]],
    ["#١٢٣ #Ⅻ", ["١٢٣", "Ⅻ"]],
    [`#${"a".repeat(50)} #${"b".repeat(51)}`, ["a".repeat(50)]],
    [`#${"c".repeat(50)}--`, ["c".repeat(50)]],
  ])("%j", (text, expected) => {
    expect(tags(text)).toEqual(expected);
  });

  it("reports UTF-16 positions of the # and the end of the kept body", () => {
    expect(find_hashtags("😀 #𝒜b- x")).toEqual([{ tag: "𝒜b", start: 3, end: 7 }]);
    expect(find_hashtags("x #a #a")).toEqual([
      { tag: "a", start: 2, end: 4 },
      { tag: "a", start: 5, end: 7 },
    ]);
  });
});
