// Where the caret goes after an action: what the user types right after it lands where they meant.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page, Route } from "playwright-core";
import { invoke, start_app, type RunningApp } from "./support/app";
import { open_new_database, row_titled, stored_database } from "./support/database";
import { editor_rows, start_writing } from "./support/ui";

let app: RunningApp;
let page: Page;

beforeAll(async () => {
  app = await start_app();
  page = await app.open();
});
afterAll(async () => app.stop());

interface StoredBlock {
  blockType: string;
  content: string;
}

const stored_blocks = async (pageId: string) =>
  (await invoke<{ blocks: StoredBlock[] }>(page, "get_page_detail", { id: pageId })).blocks;

describe("the editor", () => {
  it('keeps the space of "``` " out of the code typed after it', async () => {
    const id = await start_writing(page, "Fence");
    await page.keyboard.type("``` let a = 1;");
    await expect
      .poll(async () => (await stored_blocks(id)).map((block) => [block.blockType, block.content]))
      .toEqual([["code", "let a = 1;"]]);
  });

  it.each([
    // Enter on the drawing opens the source with the caret at its end.
    ["Enter", "\n  X --> Y", /\n {2}X --> Y$/],
    // So does a character typed on it, which goes into the source.
    ["", " %% typed", / %% typed$/],
  ])(
    "puts the caret in a Mermaid block chosen from the slash menu (%j, then %j)",
    async (key, typed, stored) => {
      const id = await start_writing(page, `Diagram ${typed.trim()}`);
      await page.keyboard.type("/mermaid");
      await page.keyboard.press("Enter");
      const block = editor_rows(page).first().locator(".nb-mermaid-block");
      await block.waitFor();
      await expect
        .poll(() => block.evaluate((element) => element.contains(document.activeElement)))
        .toBe(true);
      if (key !== "") await page.keyboard.press(key);
      await page.keyboard.type(typed);
      await expect.poll(async () => (await stored_blocks(id))[0]?.content ?? "").toMatch(stored);
      const source = block.locator(".nb-mermaid-textarea");
      expect(await source.evaluate((area) => area === document.activeElement)).toBe(true);
    },
  );
});

describe("the database table", () => {
  it("moves the caret to a new row's name, and Tab goes on along that row", async () => {
    const id = await open_new_database(page, "Focus table");
    const box = page.locator(".nb-db-table-box");
    const rows = await page.locator(".nb-db-row").count();
    await page.locator(".nb-db-new-row").click();
    const new_title = page.locator(".nb-db-row").nth(rows).locator(".nb-db-title-field");
    await expect
      .poll(() => new_title.evaluate((element) => element === document.activeElement))
      .toBe(true);
    await page.keyboard.type("Fresh record");
    await expect
      .poll(async () => row_titled(await stored_database(page, id), "Fresh record") !== undefined)
      .toBe(true);
    await page.keyboard.press("Tab");
    const focused_row = () =>
      page.evaluate(() =>
        document.activeElement?.closest(".nb-db-row")?.getAttribute("data-row-id"),
      );
    const db = await stored_database(page, id);
    expect(await focused_row()).toBe(row_titled(db, "Fresh record").id);
    expect(await box.evaluate((element) => element.scrollLeft)).toBe(0);
  });

  it("edits an empty name cell where it is clicked", async () => {
    const id = await open_new_database(page, "Empty name");
    const made = page.waitForResponse("**/ipc/upsert_db_row");
    await page.locator(".nb-db-new-row").click();
    await made;
    await page.locator(".nb-db-title-field").last().press("Escape");
    await page.locator(".nb-page-view").click({ position: { x: 5, y: 5 } });
    const cell = page.locator(".nb-db-row").last().locator(".nb-db-cell.is-title");
    // The pointer on the row brings its buttons; they sit at the cell's edge, and the middle of
    // the cell stays the name's.
    await cell.hover();
    const buttons = cell.locator(".nb-db-hover-buttons");
    await buttons.waitFor();
    const [cellBox, buttonsBox] = [await cell.boundingBox(), await buttons.boundingBox()];
    expect(cellBox!.x + cellBox!.width - (buttonsBox!.x + buttonsBox!.width)).toBeLessThan(12);
    expect(buttonsBox!.x).toBeGreaterThan(cellBox!.x + cellBox!.width / 2);
    await cell.click();
    // A miss names what holds the focus instead, to tell a stolen focus from a lost click.
    await expect
      .poll(() =>
        cell.locator("input").evaluate((field) => {
          if (field === document.activeElement) return true;
          const holder = document.activeElement;
          return holder === null ? "nothing" : holder.outerHTML.slice(0, 200);
        }),
      )
      .toBe(true);
    await page.keyboard.type("Named");
    await expect
      .poll(async () => row_titled(await stored_database(page, id), "Named") !== undefined)
      .toBe(true);
    expect(await page.locator(".nb-db-drawer").count()).toBe(0);
  });

  it("keeps the caret in a cell clicked while a new row is being made", async () => {
    const id = await open_new_database(page, "Slow row");
    // The panel's own count of rows, drawn or not.
    const table = page.locator(".nb-db-table-box");
    const count = Number(await table.getAttribute("aria-rowcount"));
    let hold!: (route: Route) => void;
    const create = new Promise<Route>((held) => (hold = held));
    await page.route("**/ipc/upsert_db_row", (route) => hold(route), { times: 1 });
    await page.locator(".nb-db-new-row").click();
    const held = await create;
    const first = page.locator(".nb-db-row").first().locator(".nb-db-title-field");
    const title = await first.inputValue();
    await first.click();
    await held.continue();
    await expect.poll(() => table.getAttribute("aria-rowcount")).toBe(String(count + 1));
    await page.keyboard.type("Kept");
    await expect
      .poll(async () => row_titled(await stored_database(page, id), `${title}Kept`) !== undefined)
      .toBe(true);
    expect(await first.evaluate((field) => field === document.activeElement)).toBe(true);
  });
});
