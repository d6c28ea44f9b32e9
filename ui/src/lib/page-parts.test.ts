import { beforeEach, describe, expect, it, vi } from "vitest";
import { read_rest } from "./page-parts";
import { test_page } from "./test-page";
import type { Block, PageBlocksPart, PageDetail } from "./types";

const commands = vi.hoisted(() => ({ get_page_blocks: vi.fn(), get_page_detail: vi.fn() }));
vi.mock("./commands/pages", () => commands);

const PAGE = test_page("p", { updatedAt: "2026-01-01T00:00:00Z" });
const BLOCKS: Block[] = Array.from({ length: 2500 }, (_, at) => ({
  id: `b${at}`,
  pageId: "p",
  blockType: "paragraph",
  content: `${at}`,
  plainText: `${at}`,
  sortOrder: at,
  createdAt: PAGE.createdAt,
  updatedAt: PAGE.updatedAt,
  props: {},
}));
const WHOLE: PageDetail = {
  page: PAGE,
  blocks: BLOCKS,
  breadcrumbs: [],
  backlinks: [],
  children: [],
};
const START: PageDetail = { ...WHOLE, blocks: BLOCKS.slice(0, 200) };

/** Parts as the store answers them, the `changed`-th one (from 0) after a save elsewhere. */
function answer_parts(changed: { at: number; page?: typeof PAGE; blockCount?: number } | null) {
  let asked = 0;
  commands.get_page_blocks.mockImplementation(
    (_id: string, from: number, limit: number): Promise<PageBlocksPart> => {
      const later = changed !== null && asked++ >= changed.at;
      return Promise.resolve({
        page: later && changed.page ? changed.page : PAGE,
        blocks: BLOCKS.slice(from, from + limit),
        blockCount: later && changed.blockCount !== undefined ? changed.blockCount : BLOCKS.length,
      });
    },
  );
}

beforeEach(() => {
  commands.get_page_blocks.mockReset();
  commands.get_page_detail.mockReset();
  commands.get_page_detail.mockResolvedValue({
    ...WHOLE,
    breadcrumbs: [{ id: "p", title: "", icon: "" }],
  });
});

describe("a page read in parts", () => {
  it("puts the parts after the first in order, each asked from where the last ended", async () => {
    answer_parts(null);
    const parts: Block[][] = [];
    expect(await read_rest(START, BLOCKS.length, (blocks) => parts.push(blocks))).toBeNull();
    expect(parts.map((part) => part.length)).toEqual([1000, 1000, 300]);
    const taken = [...START.blocks, ...parts.flat()];
    expect(taken.map((block) => block.id)).toEqual(BLOCKS.map((block) => block.id));
    const asked_from = commands.get_page_blocks.mock.calls.map((call: unknown[]) => call[1]);
    expect(asked_from).toEqual([200, 1200, 2200]);
    expect(commands.get_page_detail).not.toHaveBeenCalled();
  });

  it.each([
    ["saved elsewhere", { at: 1, page: { ...PAGE, updatedAt: "2026-01-02T00:00:00Z" } }],
    ["given blocks elsewhere", { at: 0, blockCount: BLOCKS.length + 1 }],
  ])("reads the page again whole when it was %s between the parts", async (_, changed) => {
    answer_parts(changed);
    const parts: Block[][] = [];
    const whole = await read_rest(START, BLOCKS.length, (blocks) => parts.push(blocks));
    expect(commands.get_page_detail).toHaveBeenCalledWith("p");
    expect(whole?.breadcrumbs).toHaveLength(1);
    // The parts before the change were taken; none after it.
    expect(parts).toHaveLength(changed.at);
  });
});
