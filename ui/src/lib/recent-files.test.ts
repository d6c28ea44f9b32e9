import { describe, expect, it } from "vitest";
import { rejoined_path } from "./local-paths";
import {
  read_recent_files,
  removed_recent_files,
  renamed_recent_files,
  with_recent_file,
  without_recent_file,
  type RecentFile,
} from "./recent-files";

const entry = (filePath: string): RecentFile => {
  const fileName = filePath.split(/[\\/]/).pop() ?? filePath;
  return { filePath, fileName, title: fileName };
};

describe("recent local files", () => {
  it("puts an opened file first, moves a listed one forward and keeps twelve", () => {
    const listed = Array.from({ length: 12 }, (_, index) => entry(`/n/${index}.md`));
    const thirteenth = with_recent_file(listed, entry("/n/new.md"));
    expect(thirteenth.map((file) => file.filePath)).toEqual([
      "/n/new.md",
      ...listed.slice(0, 11).map((file) => file.filePath),
    ]);
    const again = with_recent_file(thirteenth, entry("/n/5.md"));
    expect(again).toHaveLength(12);
    expect(again[0]?.filePath).toBe("/n/5.md");
    expect(again.filter((file) => file.filePath === "/n/5.md")).toHaveLength(1);
  });

  it("removes by path and reports when nothing changed", () => {
    const list = [entry("/n/a.md"), entry("/n/b.md")];
    expect(without_recent_file(list, "/n/a.md")).toEqual([entry("/n/b.md")]);
    expect(without_recent_file(list, "/n/zzz.md")).toBeNull();
  });

  it.each([
    // [stored path, renamed from, renamed to, stored path afterwards]
    ["/n/a.md", "/n/a.md", "/n/b.md", "/n/b.md"],
    ["/n/sub/deep/a.md", "/n/sub", "/n/moved", "/n/moved/deep/a.md"],
    ["/N/Sub/a.md", "/n/sub/", "/n/Other", "/n/Other/a.md"],
    ["C:\\n\\sub\\a.md", "C:\\n\\sub", "C:\\n\\new", "C:\\n\\new\\a.md"],
    ["C:/n/sub/a.md", "c:\\n\\sub", "C:\\n\\new", "C:\\n\\new\\a.md"],
    ["/n/subway/a.md", "/n/sub", "/n/x", null],
  ])("renaming moves %s (%s -> %s) to %s", (stored, from, to, after) => {
    expect(rejoined_path(stored, from, to)).toBe(after);
    const renamed = renamed_recent_files([entry(stored), entry("/elsewhere.md")], from, to);
    if (after === null) {
      expect(renamed).toBeNull();
      return;
    }
    expect(renamed?.[0]).toEqual({
      filePath: after,
      fileName: after.split(/[\\/]/).pop(),
      title: entry(stored).title,
    });
    expect(renamed?.[1]).toEqual(entry("/elsewhere.md"));
  });

  it("drops entries at or below a removed path, any case", () => {
    const list = [entry("/n/Sub/a.md"), entry("/n/sub.md"), entry("/n/sub/b/c.md")];
    expect(removed_recent_files(list, "/n/sub")).toEqual([entry("/n/sub.md")]);
    expect(removed_recent_files(list, "/other")).toBeNull();
  });

  it.each([
    [undefined, []],
    ["not json", []],
    ['{"filePath":"/a.md"}', []],
    ['[{"filePath":""},3,{"filePath":"/n/a.md"}]', [entry("/n/a.md")]],
    [
      '[{"filePath":"/n/b.md","fileName":"b.md","title":"B"}]',
      [{ ...entry("/n/b.md"), title: "B" }],
    ],
  ])("reads the setting %s", (text, list) => {
    expect(read_recent_files(text)).toEqual(list);
  });
});
