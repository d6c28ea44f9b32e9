import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  FIRST_PULL_MS,
  FOCUS_GAP_MS,
  PULL_EVERY_MS,
  pull_server_inbox,
  schedule_pulls,
  type InboxPullSteps,
} from "./server-inbox";

function steps(items: { id: string; text: string }[], failAt: string | null = null) {
  const log: string[] = [];
  const recorded: InboxPullSteps = {
    pull: () => Promise.resolve(items),
    append: (text) => {
      log.push(`append ${text}`);
      return text === failAt ? Promise.reject(new Error("disk full")) : Promise.resolve();
    },
    ack: (ids) => {
      log.push(`ack ${ids.join(",")}`);
      return Promise.resolve();
    },
    refresh: () => log.push("refresh"),
    showToast: (text, durationMs) => log.push(`toast ${text} ${durationMs}`),
  };
  return { recorded, log };
}

describe("pulling the server inbox", () => {
  it("appends every item in order, acknowledges them together and says how many", async () => {
    const { recorded, log } = steps([
      { id: "a", text: "first" },
      { id: "b", text: "second" },
    ]);
    await pull_server_inbox(recorded);
    expect(log).toEqual([
      "append first",
      "append second",
      "ack a,b",
      "refresh",
      "toast 手机上记的 2 条内容已放进「收件箱」 4000",
    ]);
  });

  it("does nothing for an empty inbox", async () => {
    const { recorded, log } = steps([]);
    await pull_server_inbox(recorded);
    expect(log).toEqual([]);
  });

  it("acknowledges nothing when an append fails, and stays quiet", async () => {
    const { recorded, log } = steps(
      [
        { id: "a", text: "first" },
        { id: "b", text: "second" },
      ],
      "second",
    );
    await pull_server_inbox(recorded);
    expect(log).toEqual(["append first", "append second"]);
  });

  it("stays quiet when the pull itself fails", async () => {
    const { recorded, log } = steps([]);
    recorded.pull = () => Promise.reject(new Error("Command server_inbox_pull not found"));
    await expect(pull_server_inbox(recorded)).resolves.toBeUndefined();
    expect(log).toEqual([]);
  });
});

describe("the pull schedule", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("pulls after 8 s, every 5 min, on focus at most once a minute, never twice at once", async () => {
    const target = new EventTarget();
    let finish: () => void = () => {};
    const pull = vi.fn(() => new Promise<void>((done) => (finish = done)));
    const stop = schedule_pulls(pull, target);
    await vi.advanceTimersByTimeAsync(FIRST_PULL_MS - 1);
    expect(pull).toHaveBeenCalledTimes(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(pull).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(FOCUS_GAP_MS);
    target.dispatchEvent(new Event("focus"));
    expect(pull).toHaveBeenCalledTimes(1); // still running
    finish();
    await vi.advanceTimersByTimeAsync(0);
    target.dispatchEvent(new Event("focus"));
    expect(pull).toHaveBeenCalledTimes(2);
    finish();
    await vi.advanceTimersByTimeAsync(FOCUS_GAP_MS - 1);
    target.dispatchEvent(new Event("focus"));
    expect(pull).toHaveBeenCalledTimes(2); // within a minute of the last
    await vi.advanceTimersByTimeAsync(PULL_EVERY_MS - FIRST_PULL_MS - 2 * FOCUS_GAP_MS + 1);
    expect(pull).toHaveBeenCalledTimes(3);
    stop();
    finish();
    await vi.advanceTimersByTimeAsync(PULL_EVERY_MS);
    target.dispatchEvent(new Event("focus"));
    expect(pull).toHaveBeenCalledTimes(3);
  });
});
