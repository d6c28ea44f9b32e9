import { describe, expect, it } from "vitest";
import {
  is_at_or_below,
  is_markdown_path,
  last_segment,
  local_title,
  moved_path,
  normalise_path,
  parent_path,
} from "./local-paths";

describe("paths", () => {
  it.each([
    ["/Home/Notes/", "/home/notes"],
    ["C:\\Users\\Me\\Notes\\\\", "c:/users/me/notes"],
    ["/", "/"],
    ["///", "/"],
  ])("normalises %s", (path, normal) => {
    expect(normalise_path(path)).toBe(normal);
  });

  it.each([
    ["/home/notes/a.md", "/home/notes", true],
    ["/Home/Notes", "/home/notes/", true],
    ["C:\\notes\\sub\\x.md", "c:/notes", true],
    ["/home/notes-old/a.md", "/home/notes", false],
    ["/home", "/home/notes", false],
    ["/anything", "/", true],
  ])("%s at or below %s: %s", (path, folder, inside) => {
    expect(is_at_or_below(path, folder)).toBe(inside);
  });

  it.each([
    ["/home/notes/plan.md", "plan.md", "/home/notes"],
    ["C:\\notes\\plan.md", "plan.md", "C:\\notes"],
    ["/home/notes/", "notes", "/home"],
    ["/top", "top", "/"],
  ])("%s has the name %s in %s", (path, name, parent) => {
    expect(last_segment(path)).toBe(name);
    expect(parent_path(path)).toBe(parent);
  });

  it.each([
    ["/n/old/a.md", "/n/old", "/n/new", "/n/new/a.md"],
    ["/N/Old", "/n/old/", "/n/new", "/n/new"],
    ["/n/older/a.md", "/n/old", "/n/new", null],
  ])("%s moved from %s to %s is %s", (path, from, to, moved) => {
    expect(moved_path(path, from, to)).toBe(moved);
  });
});

describe("local files", () => {
  it.each([
    ["/n/a.md", true],
    ["/n/A.MARKDOWN", true],
    ["/n/a.mdown", true],
    ["/n/a.mkd", true],
    ["/n/a.txt", false],
    ["/n/md", false],
  ])("%s is Markdown: %s", (path, markdown) => {
    expect(is_markdown_path(path)).toBe(markdown);
  });

  it.each([
    ["Plan.md", "Plan"],
    ["notes.TXT", "notes"],
    ["a.b.markdown", "a.b"],
    [".md", "from the text"],
  ])("titles %s as %s", (fileName, title) => {
    expect(local_title({ fileName, title: "from the text" })).toBe(title);
  });
});
