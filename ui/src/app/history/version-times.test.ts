import { describe, expect, it } from "vitest";
import { plain_error, reason_label, time_since, version_time } from "./version-times";

describe("version times", () => {
  const now = Date.parse("2026-03-10T12:00:00Z");
  it.each([
    ["2026-03-10T11:59:30Z", "刚刚"],
    ["2026-03-10T11:15:00Z", "45 分钟前"],
    ["2026-03-10T09:59:00Z", "2 小时前"],
    ["not a time", "从未"],
  ])("shows %s as %s", (createdAt, shown) => {
    expect(time_since(createdAt, now)).toBe(shown);
  });

  it("shows older versions and the version's own time by month, day and minute", () => {
    const older = "2026-03-01T08:05:00Z";
    expect(time_since(older, now)).toBe(version_time(older));
    expect(version_time(older)).toMatch(/^3\/1 \d{2}:05$/);
    expect(version_time("garbage")).toBe("garbage");
  });

  it("labels reasons and strips error kinds", () => {
    expect(["edit", "sync", "restore", "other"].map(reason_label)).toEqual([
      "自动保存",
      "同步覆盖前",
      "恢复前",
      "other",
    ]);
    expect(plain_error(new Error("Not found: 这个历史版本已不存在"))).toBe("这个历史版本已不存在");
    expect(plain_error("Database error: locked")).toBe("locked");
  });
});
