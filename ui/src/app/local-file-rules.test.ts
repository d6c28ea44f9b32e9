import { describe, expect, it } from "vitest";
import { copy_name } from "./use-local-conflict";
import { new_file_folder } from "./use-workspace-folders";

describe("local file rules", () => {
  it.each([
    ["/n/Plan.md", "Plan（我的版本）.md"],
    ["C:\\n\\a.b.markdown", "a.b（我的版本）.md"],
    ["/n/README", "README（我的版本）.md"],
    ["", "笔记（我的版本）.md"],
  ])("offers the copy of %s as %s", (path, name) => {
    expect(copy_name(path)).toBe(name);
  });

  const folders = [
    { path: "/home/me/Notes", name: "Notes" },
    { path: "C:\\Work", name: "Work" },
  ];
  it.each([
    [null, "/home/me/Notes"],
    ["/home/me/notes/sub/a.md", "/home/me/notes/sub"],
    ["c:/work/x.md", "c:/work"],
    ["/elsewhere/a.md", "/home/me/Notes"],
  ])("a new note beside %s goes to %s", (open, target) => {
    expect(new_file_folder(folders, open)).toBe(target);
  });

  it("has no folder when none is opened", () => {
    expect(new_file_folder([], "/home/me/a.md")).toBeNull();
  });
});
