import { describe, expect, it, vi } from "vitest";
import { test_page } from "../lib/test-page";
import type { StartUpContext } from "./start-up";

// The launch files are held back: the shell has not answered them yet.
const answers: Record<string, () => Promise<unknown>> = {
  get_settings: () => Promise.resolve({}),
  get_storage_info: () => Promise.resolve(null),
  list_style_plugins: () => Promise.resolve(null),
  take_pending_open_files: () => new Promise(() => undefined),
};

const asked: string[] = [];

vi.mock("../lib/bridge", async (original) => ({
  ...(await original<typeof import("../lib/bridge")>()),
  is_desktop_shell: () => true,
  invoke_command: (name: string) => {
    asked.push(name);
    return answers[name]?.() ?? Promise.reject(new Error(name));
  },
}));

/** A start with one listed page: the pages it opens (named only once the settings applied). */
function one_page_start(unlocked = Promise.resolve()) {
  const opened: string[] = [];
  let applied = false;
  const context = {
    fresh: false,
    requestedPageId: null,
    unlocked,
    session: {
      navigation_count: () => 0,
      refresh_lists: () => {
        asked.push("refresh_lists");
        return Promise.resolve({ pages: [test_page("p1")], trash: [] });
      },
      open_page: (id: string) => {
        opened.push(applied ? id : "before the settings");
        return Promise.resolve();
      },
    },
    applySettings: () => (applied = true),
    restoreTabs: () => undefined,
    openSplit: () => undefined,
    openLaunchFile: () => Promise.resolve(),
  } as unknown as StartUpContext;
  return { opened, context, applied: () => applied };
}

describe("a main window's start", () => {
  it("applies the settings but reads no list, page or launch file until the lock opens", async () => {
    const { start_window } = await import("./start-up");
    let open = () => {};
    const { opened, context, applied } = one_page_start(
      new Promise<void>((resolve) => (open = resolve)),
    );
    asked.length = 0;
    void start_window(context, () => true);
    await vi.waitFor(() => expect(applied()).toBe(true), { timeout: 30_000 });
    expect(asked).not.toContain("refresh_lists");
    expect(asked).not.toContain("take_pending_open_files");
    expect(opened).toEqual([]);
    open();
    await vi.waitFor(() => expect(opened).toEqual(["p1"]), { timeout: 30_000 });
  });

  it("applies the settings and opens the first page before the launch files are answered", async () => {
    const { start_window } = await import("./start-up");
    const { opened, context } = one_page_start();
    void start_window(context, () => true);
    await vi.waitFor(() => expect(opened).toEqual(["p1"]), { timeout: 30_000 });
    // The settings are asked before the launch files: taking those would end the settings'
    // answer shared with the other parts reading them at start (lib/bridge.ts).
    expect(asked.indexOf("get_settings")).toBeLessThan(asked.indexOf("take_pending_open_files"));
    expect(asked.indexOf("get_settings")).toBeGreaterThanOrEqual(0);
  });
});
