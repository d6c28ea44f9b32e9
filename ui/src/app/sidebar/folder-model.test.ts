import { describe, expect, it } from "vitest";
import type { FolderEntry } from "../../lib/commands/folders";
import {
  drop_target,
  entry_label,
  folder_chain,
  is_expanded,
  next_count,
  order_entries,
  read_expanded,
  read_workspace_folders,
  rename_expanded,
  set_expanded,
  FIRST_PAGE,
} from "./folder-model";

function entry(name: string, isDir = false, kind: FolderEntry["kind"] = "note"): FolderEntry {
  return { name, path: `/n/${name}`, isDir, ext: "", size: 0, modifiedMs: 0, kind };
}

describe("paths", () => {
  it("chains every folder from the root down", () => {
    expect(folder_chain("/n", "/n/a/b")).toEqual(["/n", "/n/a", "/n/a/b"]);
    expect(folder_chain("/n", "/n")).toEqual(["/n"]);
    expect(folder_chain("/n", "/m/a")).toEqual([]);
  });
});

describe("the opened-folder setting", () => {
  it.each<[string | undefined, { path: string; name: string }[]]>([
    [undefined, []],
    ["not json", []],
    ['{"path":"/a"}', []],
    [
      '[{"path":"/a/Notes","name":"Notes"},{"path":""},{"path":3},null,"x",{"path":"/b/Work/"}]',
      [
        { path: "/a/Notes", name: "Notes" },
        { path: "/b/Work/", name: "Work" },
      ],
    ],
  ])("reads %s", (text, folders) => {
    expect(read_workspace_folders(text)).toEqual(folders);
  });
});

describe("entries", () => {
  it.each<[FolderEntry, string]>([
    [entry("Plan.md"), "Plan"],
    [entry("a.b.markdown"), "a.b"],
    [entry(".md"), ".md"],
    [entry("photo.jpg", false, "other"), "photo.jpg"],
    [entry("todo.txt", false, "text"), "todo.txt"],
    [entry("Folder.md", true, "dir"), "Folder.md"],
  ])("labels %s as %s", (item, label) => {
    expect(entry_label(item)).toBe(label);
  });

  it("puts folders first and keeps the listed order within each group", () => {
    const listed = [entry("b.md"), entry("z", true, "dir"), entry("a.md"), entry("c", true, "dir")];
    expect(order_entries(listed).map((item) => item.name)).toEqual(["z", "c", "b.md", "a.md"]);
  });

  it("pages a folder of 350 entries as 100, 300, then all", () => {
    const counts = [FIRST_PAGE];
    while (counts[counts.length - 1]! < 350)
      counts.push(next_count(counts[counts.length - 1]!, 350));
    expect(counts).toEqual([100, 300, 350]);
  });
});

describe("drop targets", () => {
  const folder = (path: string) => ({ path, isDir: true });
  const file = (path: string) => ({ path, isDir: false });
  it.each([
    ["/n/a/x.md", folder("/n/b"), "/n/b"],
    ["/n/a/x.md", file("/n/b/y.md"), "/n/b"],
    ["/n/a", folder("/n/a"), null],
    ["/n/a/x.md", folder("/n/a"), null],
    ["/n/a", folder("/N/"), null],
    ["/n/a/x.md", file("/n/a/y.md"), null],
    ["/n/a", folder("/n/a/sub"), null],
    ["/n/a", folder("/n/ab"), "/n/ab"],
  ])("%s dropped on %j lands in %s", (dragged, row, target) => {
    expect(drop_target(dragged, row)).toBe(target);
  });
});

describe("the expansion map", () => {
  it("keeps only true entries from storage", () => {
    expect(read_expanded('{"/a":true,"/b":false,"/c":1}')).toEqual({ "/a": true });
    expect(read_expanded("[true]")).toEqual({});
    expect(read_expanded("{")).toEqual({});
    expect(read_expanded(null)).toEqual({});
  });

  it("opens and closes paths compared normalised", () => {
    const opened = set_expanded({ "/N/A/": true }, "/n/b", true);
    expect(is_expanded(opened, "/n/a")).toBe(true);
    expect(set_expanded(opened, "/n/a", false)).toEqual({ "/n/b": true });
  });

  it("moves a renamed folder's expansion and everything below it", () => {
    const map = { "/n/old": true, "/n/old/sub": true, "/n/older": true } as const;
    expect(rename_expanded(map, "/n/old", "/n/new")).toEqual({
      "/n/new": true,
      "/n/new/sub": true,
      "/n/older": true,
    });
  });
});
