import { describe, expect, it } from "vitest";
import { resolve_wiki_link, WIKI_LINK, wiki_link_text } from "./wiki-links";

const TITLES = ["Issue #41", "Issue #42", "Issue", "C# 入门", "A|B 对比", "Plan", "a\\#b"];

/** The title of the page "[[inner]]" reaches among TITLES, with the heading and label it keeps. */
function reach(inner: string) {
  const found = resolve_wiki_link(inner, (title) =>
    TITLES.find((candidate) => candidate.toLowerCase() === title.toLowerCase()),
  );
  return found && { page: found.page, heading: found.parts.heading, label: found.parts.label };
}

describe("wiki links", () => {
  it.each([
    // A whole title wins over the same text cut at "#" or "|".
    ["Issue #42", { page: "Issue #42", heading: "", label: "" }],
    ["Issue #42|第 42 号", { page: "Issue #42", heading: "", label: "第 42 号" }],
    ["A|B 对比", { page: "A|B 对比", heading: "", label: "" }],
    // A cut title is matched whole, never as part of another.
    ["Issue #43", { page: "Issue", heading: "43", label: "" }],
    // Titles written with their marks escaped.
    ["C\\# 入门", { page: "C# 入门", heading: "", label: "" }],
    ["A\\|B 对比#x|y", { page: "A|B 对比", heading: "x", label: "y" }],
    ["a\\\\#b", { page: "a\\#b", heading: "", label: "" }],
    // Older files wrote a title's "#" as it is: the title is found cut at a later "#".
    ["C# 入门#第一节|标签", { page: "C# 入门", heading: "第一节", label: "标签" }],
    // What older files hold still means what it meant.
    ["plan#Goals|the plan", { page: "Plan", heading: "Goals", label: "the plan" }],
    ["Missing", undefined],
    ["#heading", undefined],
    ["|label", undefined],
  ])("[[%s]]", (inner, expected) => {
    expect(reach(inner)).toEqual(expected);
  });

  it.each([
    ["C# 入门", "", "", "[[C\\# 入门]]"],
    ["A|B 对比", "", "", "[[A\\|B 对比]]"],
    ["Getting started {#start}", "", "", "[[Getting started {\\#start}]]"],
    ["C:\\dir", "", "", "[[C:\\dir]]"],
    ["Plan", "Goals #2", "plan", "[[Plan#Goals \\#2]]"],
  ])("%j written with heading %j and label %j", (target, heading, label, written) => {
    const text = wiki_link_text({ target, heading, label });
    expect(text).toBe(written);
    const found = resolve_wiki_link(text.slice(2, -2), (title) =>
      title === target ? title : undefined,
    );
    expect(found?.parts.target).toBe(target);
    expect(found?.parts.heading).toBe(heading);
  });

  // The back end's table (src/db/links_test.cpp): every title, heading and label comes back whole
  // from text around it, found as the back end finds it.
  const ROUND_TRIP_TITLES = [
    "C# 入门",
    "A|B 对比",
    "a]]b",
    "列表[1]",
    "[草稿] 计划",
    "x[[y",
    "末尾\\",
    "a\\]",
    "\\\\",
    "a \\ b",
    "] ]",
    "学习 笔记",
    "C:\\dir",
    "a\\#b",
  ];
  it.each(ROUND_TRIP_TITLES)("%j comes back whole", (target) => {
    for (const heading of ["", "第一节 #2", "a]]", "b\\"]) {
      for (const label of ["标签", "[x]]", "y\\", ""]) {
        const text = `前 ${wiki_link_text({ target, heading, label })} 后]]`;
        const links = [...text.matchAll(WIKI_LINK)];
        expect(links).toHaveLength(1);
        const found = resolve_wiki_link(links[0]?.[1] ?? "", (title) =>
          title === target ? title : undefined,
        );
        expect(found?.parts).toEqual({ target, heading, label });
      }
    }
  });

  it("reads what earlier files hold as before", () => {
    const inners = (text: string) => [...text.matchAll(WIKI_LINK)].map((match) => match[1]);
    expect(inners("[[C:\\dir\\]] [[x]] [[a]b]] [[a]]] [[x[y]]")).toEqual([
      "C:\\dir\\",
      "x",
      "a]b",
      "a",
      "x[y",
    ]);
  });

  it("reads a trailing backslash before a label as the title's", () => {
    expect(wiki_link_text({ target: "a]]", heading: "", label: "末尾\\" })).toBe(
      "[[a\\]\\]|末尾\\ ]]",
    );
  });
});
