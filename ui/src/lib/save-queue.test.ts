import { describe, expect, it, vi } from "vitest";
import { fake_timers } from "./fake-timers";
import { PageSaveQueue, RefusedSaveError } from "./save-queue";
import type { SaveBlockItem } from "./types";

// vi.waitFor gives up after one second by default: too short a guard on a busy machine.
const SETTLED = { timeout: 60_000 };

function item(text: string): SaveBlockItem {
  return {
    id: text,
    blockType: "paragraph",
    content: text,
    plainText: text,
    props: {},
    sortOrder: 0,
  };
}

/** A queue over a fake clock and a store that can be told to fail. */
function setup() {
  const { timers, pending, run_all } = fake_timers();
  const stored = new Map<string, string>();
  const state = { failing: false, refusing: false, failures: 0, saving: false };
  const queue = new PageSaveQueue({
    write: (pageId, items) => {
      if (state.refusing) return Promise.reject(new RefusedSaveError("refused"));
      if (state.failing) return Promise.reject(new Error("IO error: disk full"));
      stored.set(pageId, items.map((entry) => entry.content).join("|"));
      return Promise.resolve();
    },
    onSavingChange: (saving) => {
      state.saving = saving;
    },
    onSaved: vi.fn(),
    onFailed: () => {
      state.failures += 1;
    },
    timers,
  });
  const fire = async () => {
    run_all();
    // The fake store answers at once, so one turn of the event loop finishes the writes.
    await new Promise((resolve) => setTimeout(resolve, 0));
  };
  return { queue, stored, state, pending, fire };
}

describe("PageSaveQueue", () => {
  it("writes the newest list once the timer fires", async () => {
    const { queue, stored, state, pending, fire } = setup();
    queue.schedule("a", [item("h")]);
    queue.schedule("a", [item("he")]);
    expect(pending.size).toBe(1);
    expect(state.saving).toBe(true);
    expect(stored.size).toBe(0);
    await fire();
    expect(stored.get("a")).toBe("he");
    expect(state.saving).toBe(false);
  });

  it("writes a pending page at once when another page changes", async () => {
    const { queue, stored } = setup();
    queue.schedule("a", [item("A")]);
    queue.schedule("b", [item("B")]);
    await vi.waitFor(() => expect(stored.get("a")).toBe("A"), SETTLED);
    expect(stored.has("b")).toBe(false);
    expect(queue.is_dirty("b")).toBe(true);
  });

  it("flush writes everything and cancels the timer", async () => {
    const { queue, stored, pending } = setup();
    queue.schedule("a", [item("A")]);
    expect(await queue.flush()).toBe(true);
    expect(stored.get("a")).toBe("A");
    expect(pending.size).toBe(0);
    expect(queue.has_pending()).toBe(false);
  });

  it("keeps a failed page dirty and writes it on the next flush", async () => {
    const { queue, stored, state, fire } = setup();
    state.failing = true;
    queue.schedule("a", [item("typed")]);
    await fire();
    expect(state.failures).toBe(1);
    expect(queue.is_dirty("a")).toBe(true);
    expect(state.saving).toBe(true);

    expect(await queue.flush()).toBe(false);
    expect(state.failures).toBe(2);

    state.failing = false;
    expect(await queue.flush()).toBe(true);
    expect(stored.get("a")).toBe("typed");
    expect(queue.is_dirty("a")).toBe(false);
  });

  it("retries a failed page when another page is edited", async () => {
    const { queue, stored, state, fire } = setup();
    state.failing = true;
    queue.schedule("a", [item("first")]);
    await fire();
    state.failing = false;
    queue.schedule("b", [item("second")]);
    await vi.waitFor(() => expect(stored.get("a")).toBe("first"), SETTLED);
  });

  it("keeps a newer list that arrives while the older one is being written", async () => {
    let release: () => void = () => {};
    const written: string[] = [];
    const queue = new PageSaveQueue({
      write: (_pageId, items) => {
        written.push(items[0]?.content ?? "");
        return written.length === 1
          ? new Promise<void>((resolve) => (release = resolve))
          : Promise.resolve();
      },
      onSavingChange: () => {},
      onSaved: () => {},
      onFailed: () => {},
      timers: { set: () => 0, clear: () => {} },
    });
    queue.schedule("a", [item("old")]);
    const first = queue.flush();
    await vi.waitFor(() => expect(written).toHaveLength(1), SETTLED);
    queue.schedule("a", [item("new")]);
    release();
    await first;
    expect(queue.is_dirty("a")).toBe(true);
    await queue.flush();
    expect(written).toEqual(["old", "new"]);
    expect(queue.is_dirty("a")).toBe(false);
  });

  it("forgets a page that no longer exists", async () => {
    const { queue, state } = setup();
    state.failing = true;
    queue.schedule("gone", [item("x")]);
    queue.forget("gone");
    expect(await queue.flush()).toBe(true);
    expect(state.failures).toBe(0);
  });

  it("drops a refused list instead of writing it again later", async () => {
    const { queue, stored, state, fire } = setup();
    state.refusing = true;
    queue.schedule("a", [item("plaintext")]);
    await fire();
    expect(state.failures).toBe(1);
    expect(queue.is_dirty("a")).toBe(false);
    state.refusing = false;
    expect(await queue.flush()).toBe(true);
    expect(stored.has("a")).toBe(false);
  });
});
