// Two served tabs of one browser on one page: a save made from a state another tab's save has
// replaced merges with it block by block, or is refused and told when both changed one block;
// the other tab takes each save as it happens, without a reload.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { invoke, start_app, window_started, type RunningApp } from "./support/app";
import { shown_texts, tab_on_page as open_tab } from "./support/tabs";
import { editor_rows, store_page, wait_for_toast, wait_until_saved } from "./support/ui";

const CONFLICT = "这一页的同一块内容刚在另一个窗口保存过，这里的修改没有保存，已显示保存的版本";

let app: RunningApp;
let first: Page;
let pageId: string;

beforeAll(async () => {
  app = await start_app();
  first = await app.open();
  pageId = await store_page(first, "共享页", [
    { blockType: "paragraph", content: "block one" },
    { blockType: "paragraph", content: "block two" },
  ]);
});
afterAll(async () => app.stop());

const tab_on_page = (deaf = false) => open_tab(app, "共享页", deaf);
const shown = shown_texts;

async function stored(): Promise<string[]> {
  const detail = await invoke<{ blocks: { plainText: string }[] }>(first, "get_page_detail", {
    id: pageId,
  });
  return detail.blocks.map((block) => block.plainText);
}

async function type_at_end(tab: Page, row: number, text: string): Promise<void> {
  await editor_rows(tab).nth(row).locator(".nb-editor-editable").click();
  await tab.keyboard.press("End");
  await tab.keyboard.type(text);
  await wait_until_saved(tab);
}

/** Puts the page back to its two blocks and shows that in both tabs. */
async function reset(tabs: Page[]): Promise<void> {
  const detail = await invoke<{ blocks: { id: string; blockType: string }[] }>(
    first,
    "get_page_detail",
    { id: pageId },
  );
  const texts = ["block one", "block two"];
  await invoke(first, "save_page_blocks", {
    pageId,
    blocks: detail.blocks.map((block, index) => ({
      ...block,
      content: texts[index],
      plainText: texts[index],
      props: {},
      sortOrder: index,
    })),
  });
  for (const tab of tabs) {
    await tab.reload();
    await window_started(tab);
    await editor_rows(tab).first().waitFor();
  }
}

describe("two served tabs on one page", () => {
  it("keeps both tabs' edits of different blocks, in either order, each shown in the other tab", async () => {
    const a = await tab_on_page();
    const b = await tab_on_page();
    for (const [earlier, later] of [
      [a, b],
      [b, a],
    ] as const) {
      await type_at_end(earlier, 0, " SAME-A");
      // The other tab takes the save as it happens.
      await expect.poll(() => shown(later)).toEqual(["block one SAME-A", "block two"]);
      await type_at_end(later, 1, " SAME-B");
      await expect.poll(() => shown(earlier)).toEqual(["block one SAME-A", "block two SAME-B"]);
      expect(await stored()).toEqual(["block one SAME-A", "block two SAME-B"]);
      await reset([a, b]);
    }
    await a.close();
    await b.close();
  });

  it("merges a save made before another tab's save of a different block, and shows the merge", async () => {
    const a = await tab_on_page();
    const late = await tab_on_page(true);
    await type_at_end(a, 0, " SAME-A");
    await type_at_end(late, 1, " SAME-B");
    expect(await stored()).toEqual(["block one SAME-A", "block two SAME-B"]);
    // The late tab shows what its save was merged with; the other one takes the late save.
    await expect.poll(() => shown(late)).toEqual(["block one SAME-A", "block two SAME-B"]);
    await expect.poll(() => shown(a)).toEqual(["block one SAME-A", "block two SAME-B"]);
    await a.close();
    await late.close();
    await reset([]);
  });

  it("refuses a save of a block another tab saved since, tells that tab and shows it the stored page", async () => {
    const a = await tab_on_page();
    const late = await tab_on_page(true);
    await type_at_end(a, 0, " FIRST");
    await editor_rows(late).first().locator(".nb-editor-editable").click();
    await late.keyboard.press("End");
    // One input, so no part of it is saved before the refusal and typed again after it.
    await late.keyboard.insertText(" SECOND");
    await wait_for_toast(late, CONFLICT);
    await expect.poll(() => shown(late)).toEqual(["block one FIRST", "block two"]);
    expect(await stored()).toEqual(["block one FIRST", "block two"]);
    await a.close();
    await late.close();
  });
});
