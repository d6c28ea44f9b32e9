// Finding and replacing on a page, in the block canvas and in the Markdown source, and switching
// between the two without losing any block's identity.
import { randomUUID } from "node:crypto";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { invoke, start_app, type RunningApp } from "./support/app";
import { create_page, tree_row, wait_until_saved } from "./support/ui";

let app: RunningApp;
let page: Page;
let pageId: string;

const ids = { heading: randomUUID(), pie: randomUUID(), day: randomUUID() };

interface StoredBlock {
  id: string;
  content: string;
  plainText: string;
}

beforeAll(async () => {
  app = await start_app();
  page = await app.open();
  pageId = await create_page(page, "Fruit");
  await create_page(page, "Elsewhere");
  const item = (id: string, blockType: string, content: string, plainText: string, at: number) => ({
    id,
    blockType,
    content,
    plainText,
    props: {},
    sortOrder: at,
  });
  await invoke(page, "save_page_blocks", {
    pageId,
    blocks: [
      item(ids.heading, "heading1", "Fruit notes", "Fruit notes", 0),
      item(
        ids.pie,
        "paragraph",
        "<b>apple pie</b> and apple juice",
        "apple pie and apple juice",
        1,
      ),
      item(ids.day, "paragraph", "one apple a day", "one apple a day", 2),
    ],
  });
  await tree_row(page, "Fruit").click();
  await editable(ids.day).waitFor();
});
afterAll(async () => app.stop());

function editable(blockId: string) {
  return page.locator(`.nb-page-view [data-block-id="${blockId}"] [contenteditable="true"]`);
}

const bar = () => page.locator(".nb-find-bar");
const counter = () => bar().locator(".nb-find-count").textContent();
const source = () => page.locator(".nb-editor-source-textarea");

async function stored_blocks(): Promise<StoredBlock[]> {
  const detail = await invoke<{ blocks: StoredBlock[] }>(page, "get_page_detail", { id: pageId });
  return detail.blocks;
}

async function shown_ids(): Promise<string[]> {
  return page
    .locator(".nb-page-view .nb-editor-root [data-block-id]")
    .evaluateAll((rows) => rows.map((row) => row.getAttribute("data-block-id") ?? ""));
}

function highlight_sizes(): Promise<number[]> {
  return page.evaluate(() =>
    ["nb-find", "nb-find-current"].map((name) => CSS.highlights.get(name)?.size ?? 0),
  );
}

describe("find bar", () => {
  it("finds without case, moves between matches and paints them", async () => {
    await editable(ids.pie).click();
    await page.keyboard.press("Control+f");
    const query = bar().getByRole("textbox", { name: "查找" });
    await expect.poll(() => query.evaluate((field) => field === document.activeElement)).toBe(true);
    await query.fill("APPLE");
    await expect.poll(counter).toBe("1 / 3");
    await query.press("Enter");
    await expect.poll(counter).toBe("2 / 3");
    await expect.poll(highlight_sizes).toEqual([2, 1]);
    await query.press("Shift+Enter");
    await query.press("Shift+Enter");
    await expect.poll(counter).toBe("3 / 3");
  });

  it("replaces the current match and then all, keeping the bold text bold", async () => {
    await bar().getByRole("button", { name: "展开替换" }).click();
    await bar().getByRole("textbox", { name: "替换为" }).fill("pear");
    const query = bar().getByRole("textbox", { name: "查找" });
    await query.press("Enter");
    await query.press("Enter");
    await expect.poll(counter).toBe("2 / 3");
    await bar().getByRole("button", { name: "替换", exact: true }).click();
    await expect.poll(counter).toBe("2 / 2");
    await expect.poll(() => editable(ids.pie).innerHTML()).toBe("<b>apple pie</b> and pear juice");
    await bar().getByRole("button", { name: "全部替换" }).click();
    await expect.poll(counter).toBe("已替换 2 处");
    await wait_until_saved(page);

    const blocks = await stored_blocks();
    expect(blocks.map((block) => block.id)).toEqual([ids.heading, ids.pie, ids.day]);
    expect(blocks[1]?.content).toBe("<b>pear pie</b> and pear juice");
    expect(blocks[2]?.plainText).toBe("one pear a day");
    await expect.poll(() => editable(ids.pie).innerHTML()).toBe("<b>pear pie</b> and pear juice");

    await page.keyboard.press("Escape");
    await bar().waitFor({ state: "detached" });
    await expect.poll(highlight_sizes).toEqual([0, 0]);
  });
});

describe("outline", () => {
  it("lists the headings and takes the reader to one", async () => {
    await editable(ids.day).click();
    await page.keyboard.press("Control+Shift+1");
    const outline = page.getByRole("complementary", { name: "文档大纲目录" });
    await expect.poll(() => outline.locator(".nb-editor-outline-count").textContent()).toBe("1");
    await outline.getByRole("button", { name: "Fruit notes" }).click();
    const row = page.locator(`.nb-page-view [data-block-id="${ids.heading}"]`);
    await expect.poll(() => row.getAttribute("class")).toContain("is-search-highlighted");
    await expect
      .poll(() => editable(ids.heading).evaluate((element) => element === document.activeElement))
      .toBe(true);
    await page.keyboard.press("Control+Shift+1");
    await outline.waitFor({ state: "detached" });
  });
});

describe("source view", () => {
  it("goes to the source and back without changing any block id", async () => {
    const before = await shown_ids();
    await editable(ids.day).click();
    await page.keyboard.press("Control+/");
    await expect.poll(() => source().inputValue()).toContain("# Fruit notes");
    await source().click();
    await page.keyboard.press("Control+/");
    await editable(ids.day).waitFor();
    expect(await shown_ids()).toEqual(before);
    expect((await stored_blocks()).map((block) => block.id)).toEqual(before);
  });

  it("replaces all in the source and the blocks follow, keeping their ids", async () => {
    await editable(ids.day).click();
    await page.keyboard.press("Control+/");
    await source().click();
    await page.keyboard.press("Control+h");
    await bar().getByRole("textbox", { name: "查找" }).fill("pear");
    await expect.poll(counter).toBe("1 / 3");
    const replacement = bar().getByRole("textbox", { name: "替换为" });
    await replacement.fill("plum");
    await replacement.press("Control+Enter");
    await expect.poll(counter).toBe("已替换 3 处");
    await expect.poll(() => source().inputValue()).not.toContain("pear");
    await wait_until_saved(page);

    const blocks = await stored_blocks();
    expect(blocks.map((block) => block.id)).toEqual([ids.heading, ids.pie, ids.day]);
    expect(blocks.map((block) => block.plainText)).toEqual([
      "Fruit notes",
      "plum pie and plum juice",
      "one plum a day",
    ]);

    await page.keyboard.press("Escape");
    await bar().waitFor({ state: "detached" });
    await page.keyboard.press("Control+/");
    await expect.poll(() => editable(ids.day).textContent()).toBe("one plum a day");
  });

  it("previews the source beside it, and a ticked box in the preview writes the source", async () => {
    await editable(ids.day).click();
    await page.keyboard.press("Control+Shift+/");
    const preview = page.locator(".nb-editor-preview-scroll");
    await expect
      .poll(() =>
        preview
          .locator("[data-preview-block-id]")
          .evaluateAll((items) => items.map((item) => item.getAttribute("data-preview-block-id"))),
      )
      .toEqual([ids.heading, ids.pie, ids.day]);
    await expect.poll(() => preview.locator("h1").textContent()).toBe("Fruit notes");

    await source().click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type("\n\n- [ ] buy plums");
    const box = preview.getByRole("checkbox");
    await box.waitFor();
    await box.click();
    await expect.poll(() => source().inputValue()).toContain("- [x] buy plums");
    await wait_until_saved(page);
    const todo = (await stored_blocks())[3];
    expect(todo?.plainText).toBe("buy plums");

    await source().click();
    await page.keyboard.press("Control+/");
    await editable(ids.day).waitFor();
  });
});

describe("props the Markdown source does not carry", () => {
  const kept = { todo: randomUUID(), callout: randomUUID(), tail: randomUUID() };
  let propsPageId: string;

  interface PropsBlock {
    id: string;
    plainText: string;
    props: Record<string, unknown>;
  }

  const stored_props = async () => {
    const detail = await invoke<{ blocks: PropsBlock[] }>(page, "get_page_detail", {
      id: propsPageId,
    });
    return detail.blocks;
  };

  beforeAll(async () => {
    propsPageId = await create_page(page, "Reminders");
    await invoke(page, "save_page_blocks", {
      pageId: propsPageId,
      blocks: [
        {
          id: kept.todo,
          blockType: "todo",
          content: "call the bank",
          plainText: "call the bank",
          props: { checked: false, dueAt: "2031-03-04T09:30" },
          sortOrder: 0,
        },
        {
          id: kept.callout,
          blockType: "callout",
          content: "keep receipts",
          plainText: "keep receipts",
          props: { calloutIcon: "🔥", color: "red" },
          sortOrder: 1,
        },
        {
          id: kept.tail,
          blockType: "paragraph",
          content: "end",
          plainText: "end",
          props: { color: "blue" },
          sortOrder: 2,
        },
      ],
    });
    await tree_row(page, "Elsewhere").click();
    await tree_row(page, "Reminders").click();
    await editable(kept.tail).waitFor();
  });

  it("keeps the reminder and the colours through an edit in the source and in the split view", async () => {
    await editable(kept.tail).click();
    await page.keyboard.press("Control+/");
    await source().click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type("!");
    await page.keyboard.press("Control+/");
    await expect.poll(() => editable(kept.tail).textContent()).toBe("end!");
    await wait_until_saved(page);
    expect((await stored_props()).map((block) => [block.id, block.props])).toEqual([
      [kept.todo, { checked: false, dueAt: "2031-03-04T09:30" }],
      [kept.callout, { calloutIcon: "🔥", color: "red" }],
      [kept.tail, { color: "blue" }],
    ]);

    // An edit of the to-do's own line keeps its reminder and takes the ticked box.
    await editable(kept.tail).click();
    await page.keyboard.press("Control+Shift+/");
    await source().click();
    const text = await source().inputValue();
    await source().fill(text.replace("- [ ] call the bank", "- [x] call the bank today"));
    await expect.poll(async () => (await stored_props())[0]?.plainText).toBe("call the bank today");
    const blocks = await stored_props();
    expect(blocks[0]?.props).toEqual({ checked: true, dueAt: "2031-03-04T09:30" });
    expect(blocks[1]?.props).toEqual({ calloutIcon: "🔥", color: "red" });
    await source().click();
    await page.keyboard.press("Control+/");
    await editable(kept.tail).waitFor();
  });

  // A letter typed before "- [ ]" or "> [!" makes the line a paragraph until it is taken back.
  it.each([
    ["source", "Control+/", "- ["],
    ["split", "Control+Shift+/", "> [!"],
  ])("a line typed on and back in the %s view is its old block", async (_view, chord, start) => {
    const before = (await stored_props()).map((block) => [block.id, block.props]);
    await editable(kept.tail).click();
    await page.keyboard.press(chord);
    await source().click();
    await source().evaluate((area: HTMLTextAreaElement, line) => {
      const at = area.value.indexOf(line);
      area.setSelectionRange(at, at);
    }, start);
    await page.keyboard.type("x");
    await expect.poll(() => source().inputValue()).toContain(`x${start}`);
    await page.keyboard.press("Backspace");
    await expect.poll(() => source().inputValue()).not.toContain(`x${start}`);
    await page.keyboard.press("Control+/");
    await editable(kept.tail).waitFor();
    // The rows show the edit at once; the store has it once saved.
    expect(await shown_ids()).toEqual([kept.todo, kept.callout, kept.tail]);
    await wait_until_saved(page);
    await expect
      .poll(async () => (await stored_props()).map((block) => [block.id, block.props]))
      .toEqual(before);
  });
});
