import { afterEach, describe, expect, it, vi } from "vitest";
import { FIRST_BLOCKS } from "./lib/page-parts";
import { PAGE_ROWS } from "./lib/page-rows";
import { SHELL_GLOBAL_NAME, START_READS_NAME, type StartReads } from "./lib/shell-global";

/** Runs the start's script on a page at `search` whose shell answers from `answers`. */
async function run_script(search: string, answers: Record<string, unknown>, shell = true) {
  const calls: [string, unknown][] = [];
  const invoke = (command: string, args: unknown) => {
    calls.push([command, args]);
    const answer = answers[command];
    return answer instanceof Error ? Promise.reject(answer) : Promise.resolve(answer ?? null);
  };
  const scope: Record<string, unknown> = { location: { search } };
  if (shell) scope[SHELL_GLOBAL_NAME] = { invoke };
  vi.resetModules();
  vi.stubGlobal("window", scope);
  await import("./start-reads");
  // The settings' answer decides the page read.
  for (let turn = 0; turn < 10; ++turn) await Promise.resolve();
  return { calls, reads: scope[START_READS_NAME] as StartReads | undefined };
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("the start's reads", () => {
  it("asks the start's problem, the settings, storage and styles, then the lists and the last page, and leaves them", async () => {
    const { calls, reads } = await run_script("?key=k", {
      get_settings: { lastActivePageId: "p7" },
    });
    expect(calls).toEqual([
      ["get_start_problem", {}],
      ["get_settings", {}],
      ["get_storage_info", {}],
      ["list_style_plugins", {}],
      ["list_pages", PAGE_ROWS],
      ["list_trashed_pages", {}],
      ["get_page_detail", { id: "p7", limit: FIRST_BLOCKS }],
    ]);
    expect(await reads?.get("get_page_detail")?.args).toBe(
      JSON.stringify({ id: "p7", limit: FIRST_BLOCKS }),
    );
    expect(await reads?.get("get_settings")?.answer).toEqual({ lastActivePageId: "p7" });
  });

  it.each<[string, string, Record<string, unknown>, unknown]>([
    [
      "the page the address names",
      "?page=p2",
      { lastActivePageId: "p7" },
      { id: "p2", limit: FIRST_BLOCKS },
    ],
    ["no page without a last one", "", {}, undefined],
    ["no page for a window of a new page", "?fresh=1", { lastActivePageId: "p7" }, undefined],
  ])("asks %s", async (_, search, settings, page) => {
    const { calls, reads } = await run_script(search, { get_settings: settings });
    expect(calls.find(([command]) => command === "get_page_detail")?.[1]).toEqual(page);
    if (page === undefined) expect(await reads?.get("get_page_detail")?.args).toBeNull();
  });

  it.each<[string, unknown]>([
    ["a start-up password is set", { appLock: '{"v":1}', lastActivePageId: "p7" }],
    ["the settings cannot be read", new Error("IO error: disk gone")],
  ])("reads no page, list or title when %s", async (_, settings) => {
    const { calls, reads } = await run_script("?page=p2", { get_settings: settings });
    expect(calls.map(([command]) => command)).toEqual([
      "get_start_problem",
      "get_settings",
      "get_storage_info",
      "list_style_plugins",
    ]);
    for (const command of ["list_pages", "list_trashed_pages", "get_page_detail"])
      expect(await reads?.get(command)?.args).toBeNull();
  });

  it.each([
    ["the quick-capture window", "?quick=1", true],
    ["the browser runtime", "", false],
  ])("asks nothing in %s", async (_, search, shell) => {
    const { calls, reads } = await run_script(search, {}, shell);
    expect(calls).toEqual([]);
    expect(reads).toBeUndefined();
  });
});
