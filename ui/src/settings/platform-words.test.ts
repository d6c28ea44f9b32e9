// The interface runs on Linux: its texts name the file manager and Linux paths, never Windows
// ones (stored link titles, which notes already hold, stay as they are).
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";

const SOURCE = join(__dirname, "..");
const WINDOWS_WORDS =
  /资源管理器中打开|Windows 深浅色|软件安装目录|[A-Z]:\\{1,2}(?:Windows|Fonts)|例如 [A-Z]:\\/;

function sources(folder: string): string[] {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    if (statSync(path).isDirectory()) return sources(path);
    return /\.tsx?$/.test(name) && !name.includes(".test.") ? [path] : [];
  });
}

describe("platform words", () => {
  it("names no Windows places in the interface's texts", () => {
    const found = sources(SOURCE).filter((path) => WINDOWS_WORDS.test(readFileSync(path, "utf8")));
    expect(found).toEqual([]);
  });
});
