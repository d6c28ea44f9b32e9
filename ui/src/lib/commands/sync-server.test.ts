import { describe, expect, it } from "vitest";
import { account_usage_line, format_bytes, usage_percent } from "./sync-server";

describe("account figures", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [5 * 1024 * 1024 + 1024 * 100, "5.1 MB"],
    [1024 ** 3, "1.00 GB"],
    [2.5 * 1024 ** 3 + 1, "2.50 GB"],
  ])("%d bytes read %s", (bytes, text) => {
    expect(format_bytes(bytes)).toBe(text);
  });

  it("shows the usage once it arrives, with a bar only under a quota", () => {
    expect(account_usage_line(null)).toBe("已登录");
    const account = { email: "a@x", usedBytes: 512 * 1024 * 1024, quotaBytes: 1024 ** 3 };
    expect(account_usage_line(account)).toBe("已登录 · 已用 512.0 MB / 1.00 GB");
    expect(usage_percent(account)).toBe(50);
    expect(usage_percent({ ...account, usedBytes: 3 * 1024 ** 3 })).toBe(100);
    expect(usage_percent({ ...account, quotaBytes: 0 })).toBeNull();
    expect(usage_percent(null)).toBeNull();
  });
});
