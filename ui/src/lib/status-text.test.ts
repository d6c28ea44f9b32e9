import { describe, expect, it } from "vitest";
import { format_relative_time, palette_relative_time, shorten_path } from "./status-text";

describe("shorten_path", () => {
  it.each([
    ["short path stays", "/home/me/data", 36, "/home/me/data"],
    ["exactly the limit stays", "a".repeat(36), 36, "a".repeat(36)],
    [
      "many parts keep the first and last two",
      "/home/someone/Documents/Quirlo/notes/data",
      36,
      "/.../notes/data",
    ],
    [
      "a mixed path keeps forward slashes",
      "/home/someone\\odd/Documents/Quirlo-data",
      36,
      "/.../Documents/Quirlo-data",
    ],
    [
      "windows path",
      "C:\\Users\\someone\\AppData\\Roaming\\Quirlo\\data",
      36,
      "C:\\...\\Quirlo\\data",
    ],
    [
      "two parts keep 18 characters at each end",
      "C:\\" + "x".repeat(20) + "y".repeat(20),
      36,
      "C:\\" + "x".repeat(15) + "..." + "y".repeat(18),
    ],
    ["one long part", "z".repeat(50), 46, "z".repeat(18) + "..." + "z".repeat(18)],
  ])("%s", (_name, path, limit, expected) => {
    expect(shorten_path(path, limit)).toBe(expected);
  });
});

describe("format_relative_time", () => {
  const now = Date.parse("2024-06-10T12:00:00Z");
  it.each([
    [null, "从未"],
    ["", "从未"],
    ["not a time", "从未"],
    ["2024-06-10T11:59:30Z", "刚刚"],
    ["2024-06-10T12:05:00Z", "刚刚"],
    ["2024-06-10T11:55:00+00:00", "5 分钟前"],
    ["2024-06-10T09:30:00Z", "2 小时前"],
  ])("%s", (value, expected) => {
    expect(format_relative_time(value, now)).toBe(expected);
  });

  it("writes older times as month, day, hour and minute", () => {
    const time = new Date(2024, 4, 3, 7, 5);
    expect(format_relative_time(time.toISOString(), now)).toBe("5/3 07:05");
  });
});

describe("palette_relative_time", () => {
  const now = new Date(2024, 5, 10, 12, 0).getTime();
  const ago = (ms: number) => new Date(now - ms).toISOString();
  it.each([
    [ago(10_000), "刚刚"],
    [ago(5 * 60_000), "5 分钟前"],
    [ago(3 * 3_600_000), "3 小时前"],
    [ago(30 * 3_600_000), "昨天"],
    [ago(5 * 86_400_000), "5 天前"],
    [new Date(2024, 0, 2, 8).toISOString(), "2024-01-02"],
    ["garbage", ""],
  ])("%s", (value, expected) => {
    expect(palette_relative_time(value, now)).toBe(expected);
  });
});
