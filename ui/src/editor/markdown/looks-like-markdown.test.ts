import { describe, expect, it } from "vitest";
import { looks_like_markdown } from "./index";

describe("looks_like_markdown", () => {
  it.each([
    ["", false],
    ["  \r\n ", false],
    ["just a sentence with **bold**", false],
    ["# Title", true],
    ["####### seven", false],
    ["![cap](a.png)", true],
    ["![cap](a.png) and text", false],
    ["@[embed](https://x.example)", true],
    ["| a | b |", true],
    ["$$x^2$$", true],
    ["- item", false],
    ["line one\nline two", false],
    ["para one\r\n\r\npara two", true],
    ["text\n- item", true],
    ["text\n-item", false],
    ["text\n  3. third", true],
    ["text\n> quoted", true],
    ["text\n>not quoted", false],
    ["text\n- [ ] task", true],
    ["text\n***", true],
    ["text\n```", true],
    ["text\n<DETAILS>", true],
    ["text\n|a|", true],
    ["flowchart LR\nA-->B", true],
  ])("%j is %s", (text, expected) => {
    expect(looks_like_markdown(text)).toBe(expected);
  });
});
