// A long page keeps only the rows around the visible part in the document; the rest must still
// be reachable by scrolling, by the arrow keys, by finding and by the outline, and edits far
// down the page are saved like any other.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page, Route } from "playwright-core";
import { invoke, start_app, type RunningApp } from "./support/app";
import { create_page, editor_rows, tree_row, wait_until_saved } from "./support/ui";

const BLOCKS = 1200;

let app: RunningApp;
let page: Page;
let pageId: string;

beforeAll(async () => {
  app = await start_app();
  page = await app.open();
  pageId = await create_page(page, "Long");
  await create_page(page, "Short");
  const text = (at: number) => (at === BLOCKS - 2 ? `line ${at} #far` : `line ${at}`);
  const blocks = Array.from({ length: BLOCKS }, (_, at) => ({
    id: `row-${at}`,
    blockType: at % 100 === 0 ? "heading2" : "paragraph",
    content: text(at),
    plainText: text(at),
    props: {},
    sortOrder: at,
  }));
  await invoke(page, "save_page_blocks", { pageId, blocks });
  await tree_row(page, "Long").click();
  await editable("row-0").waitFor();
});
afterAll(async () => app.stop());

function editable(blockId: string) {
  return page.locator(`.nb-page-view [data-block-editable-id="${blockId}"]`);
}

function scroll_to(fraction: number): Promise<void> {
  return page.evaluate((at) => {
    let scroller = document.querySelector(".nb-page-view .nb-editor-canvas")?.parentElement;
    while (scroller && !["auto", "scroll"].includes(getComputedStyle(scroller).overflowY)) {
      scroller = scroller.parentElement;
    }
    if (scroller) scroller.scrollTop = (scroller.scrollHeight - scroller.clientHeight) * at;
  }, fraction);
}

async function stored_text(blockId: string): Promise<string | undefined> {
  const detail = await invoke<{ blocks: { id: string; plainText: string }[] }>(
    page,
    "get_page_detail",
    { id: pageId },
  );
  return detail.blocks.find((block) => block.id === blockId)?.plainText;
}

describe("a long page", () => {
  it("builds only the rows near the visible part", async () => {
    const count = await editor_rows(page).count();
    expect(count).toBeGreaterThan(10);
    expect(count).toBeLessThan(BLOCKS / 2);
  });

  it("takes typing as soon as it opens, saves it and counts the whole page with it", async () => {
    const counted = (words: number) =>
      page.locator(".nb-statusbar", { hasText: `字数 ${words} ·` }).waitFor();
    await tree_row(page, "Short").click();
    await editable("row-0").waitFor({ state: "detached" });
    await tree_row(page, "Long").click();
    await editable("row-0").click();
    await page.keyboard.press("End");
    await page.keyboard.type(" more");
    await wait_until_saved(page);
    expect(await stored_text("row-0")).toBe("line 0 more");
    // Two words a row, the tag's word, and the one typed.
    await counted(BLOCKS * 2 + 2);
  });

  it("shows the last rows when scrolled to the end and saves what is typed there", async () => {
    const tags = () => page.evaluate(() => CSS.highlights.get("nb-tag")?.size ?? 0);
    expect(await tags()).toBe(0);
    await scroll_to(1);
    // Rows built by scrolling get their tags painted.
    await expect.poll(tags).toBe(1);
    await editable(`row-${BLOCKS - 1}`).click();
    await page.keyboard.press("End");
    await page.keyboard.type(" end");
    await wait_until_saved(page);
    expect(await stored_text(`row-${BLOCKS - 1}`)).toBe(`line ${BLOCKS - 1} end`);
    expect(await editor_rows(page).count()).toBeLessThan(BLOCKS / 2);
  });

  it("keeps the caret's row while scrolled away, and the arrow keys walk past the built rows", async () => {
    await scroll_to(0);
    await editable("row-0").waitFor();
    await editable(`row-${BLOCKS - 1}`).waitFor({ state: "attached" });
    await editable("row-0").click();
    for (let step = 0; step < 80; ++step) {
      await page.keyboard.press("End");
      await page.keyboard.press("ArrowDown");
    }
    await expect
      .poll(() =>
        page.evaluate(() => document.activeElement?.getAttribute("data-block-editable-id")),
      )
      .toBe("row-80");
    await page.keyboard.press("End");
    await page.keyboard.type("!");
    await expect.poll(() => editable("row-80").textContent()).toBe("line 80!");
  });

  it("finds a block far down the page", async () => {
    await page.keyboard.press("Control+f");
    const query = page.locator(".nb-find-bar").getByRole("textbox", { name: "查找" });
    await query.fill("line 1150");
    await expect
      .poll(() => page.locator(".nb-find-bar .nb-find-count").textContent())
      .toBe("1 / 1");
    await editable("row-1150").waitFor();
    await query.press("Escape");
  });

  it("opens from its first rows and keeps what is typed before the rest arrives", async () => {
    const rest = await open_holding_rest();
    try {
      await editable("row-0").click();
      await page.keyboard.press("End");
      await page.keyboard.type(" early");
      await page.keyboard.press("Enter");
      await page.keyboard.type("new row");
      await expect.poll(() => editable("row-0").textContent()).toBe("line 0 more early");
      await expect.poll(rest.asked).toBe(1);
      expect(await editable(`row-${BLOCKS - 1}`).count()).toBe(0);
      rest.release();
      await wait_until_saved(page);
      await scroll_to(1);
      await editable(`row-${BLOCKS - 1}`).waitFor();
    } finally {
      await rest.stop();
    }
    const stored = await invoke<{ blocks: { id: string; plainText: string }[] }>(
      page,
      "get_page_detail",
      { id: pageId },
    );
    expect(stored.blocks).toHaveLength(BLOCKS + 1);
    expect(stored.blocks.slice(0, 3).map((block) => block.plainText)).toEqual([
      "line 0 more early",
      "new row",
      "line 1",
    ]);
    expect(stored.blocks.slice(2).map((block) => block.id)).toEqual(
      Array.from({ length: BLOCKS - 1 }, (_, at) => `row-${at + 1}`),
    );
  });

  it("undoes what was typed before the rest arrived once it is in", async () => {
    const before = await stored_text("row-1");
    const rest = await open_holding_rest();
    try {
      await editable("row-1").click();
      await page.keyboard.press("End");
      await page.keyboard.type(" undone");
      await expect.poll(() => editable("row-1").textContent()).toBe(`${before} undone`);
      rest.release();
      // Saved once the rest is in.
      await wait_until_saved(page);
    } finally {
      await rest.stop();
    }
    expect(await stored_text("row-1")).toBe(`${before} undone`);
    await page.keyboard.press("Control+z");
    await expect.poll(() => editable("row-1").textContent()).toBe(before);
    await expect.poll(() => stored_text("row-1")).toBe(before);
    await scroll_to(1);
    await editable(`row-${BLOCKS - 1}`).waitFor();
  });
});

/**
 * Opens the long page from another one with its later parts held until `release`; `asked` counts
 * the parts asked for meanwhile.
 */
async function open_holding_rest() {
  await tree_row(page, "Short").click();
  await editable("row-0").waitFor({ state: "detached" });
  let release = () => {};
  const held = new Promise<void>((done) => (release = done));
  let asked = 0;
  const hold = async (route: Route) => {
    const args = route.request().postDataJSON() as { from?: number } | null;
    if (args?.from !== undefined) {
      asked += 1;
      await held;
    }
    await route.continue();
  };
  await page.route("**/ipc/get_page_detail", hold);
  await tree_row(page, "Long").click();
  return {
    asked: () => asked,
    release,
    stop: async () => {
      release();
      await page.unroute("**/ipc/get_page_detail", hold);
    },
  };
}
