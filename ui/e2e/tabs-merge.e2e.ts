// Two served tabs of one browser on one page, where one adds, removes or moves blocks, or types in
// the Markdown source: the other tab's edit of another block is kept in the store and on both
// screens, whichever saves first, and the source view never writes its older text over it.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { invoke, start_app, type RunningApp } from "./support/app";
import { shown_texts, tab_on_page as open_tab } from "./support/tabs";
import { editor_rows, store_page, wait_for_toast, wait_until_saved } from "./support/ui";

const TITLE = "合并页";
const TEXTS = ["block one", "block two", "block three"];
const REMOVED =
  "这里修改的一块刚在另一个窗口删除了：它保持删除，这里的修改没有保存，已显示保存的版本";

let app: RunningApp;
let first: Page;
let pageId: string;

beforeAll(async () => {
  app = await start_app();
  first = await app.open();
  pageId = await store_page(
    first,
    TITLE,
    TEXTS.map((content) => ({ blockType: "paragraph", content })),
  );
});
afterAll(async () => app.stop());

const tab_on_page = (deaf = false) => open_tab(app, TITLE, deaf);
const shown = shown_texts;
const source = (tab: Page) => tab.locator(".nb-editor-source-textarea");

async function stored(): Promise<string[]> {
  const detail = await invoke<{ blocks: { plainText: string }[] }>(first, "get_page_detail", {
    id: pageId,
  });
  return detail.blocks.map((block) => block.plainText);
}

/** Puts the page back to its three blocks (new ones), before the tabs of a case open it. */
async function reset(): Promise<void> {
  await invoke(first, "save_page_blocks", {
    pageId,
    blocks: TEXTS.map((content, index) => ({
      id: `${content.replace(" ", "-")}-${Date.now()}`,
      blockType: "paragraph",
      content,
      plainText: content,
      props: {},
      sortOrder: index,
    })),
  });
}

async function focus_end(tab: Page, text: string): Promise<void> {
  await editor_rows(tab).filter({ hasText: text }).locator(".nb-editor-editable").click();
  await tab.keyboard.press("End");
}

async function type_at_end(tab: Page, text: string, typed: string): Promise<void> {
  await focus_end(tab, text);
  await tab.keyboard.type(typed);
  await wait_until_saved(tab);
}

/** Puts the caret at the end of the source line that holds `text` and types `typed`. */
async function type_in_source(tab: Page, text: string, typed: string): Promise<void> {
  const at = await source(tab).evaluate((area: HTMLTextAreaElement, line) => {
    const start = area.value.indexOf(line);
    return start < 0 ? -1 : start + line.length;
  }, text);
  expect(at).toBeGreaterThanOrEqual(0);
  await source(tab).evaluate((area: HTMLTextAreaElement, offset) => {
    area.focus();
    area.setSelectionRange(offset, offset);
  }, at);
  await tab.keyboard.type(typed);
  await wait_until_saved(tab);
}

const changes = {
  "adds a block above": {
    act: async (tab: Page) => {
      await focus_end(tab, "block one");
      await tab.keyboard.press("Control+Enter");
      await tab.keyboard.type("NEW");
      await wait_until_saved(tab);
    },
    after: ["block one", "NEW", "block two", "block three SAME-B"],
  },
  "removes the block above": {
    act: async (tab: Page) => {
      await focus_end(tab, "block one");
      await tab.keyboard.press("Control+Shift+Backspace");
      await wait_until_saved(tab);
    },
    after: ["block two", "block three SAME-B"],
  },
  "moves a block past it": {
    act: async (tab: Page) => {
      await focus_end(tab, "block one");
      await tab.keyboard.press("Alt+ArrowDown");
      await tab.keyboard.press("Alt+ArrowDown");
      await wait_until_saved(tab);
    },
    after: ["block two", "block three SAME-B", "block one"],
  },
};

describe("one tab changes the page's blocks, the other edits a block below", () => {
  for (const [name, change] of Object.entries(changes)) {
    for (const changerFirst of [true, false]) {
      it(`${name}, ${changerFirst ? "before" : "after"} the other tab's edit: both are kept`, async () => {
        await reset();
        // The tab that saves second saves from the state both read, which the first replaced.
        const changer = await tab_on_page(!changerFirst);
        const editor = await tab_on_page(changerFirst);
        if (changerFirst) await change.act(changer);
        await type_at_end(editor, "block three", " SAME-B");
        if (!changerFirst) await change.act(changer);
        await expect.poll(stored).toEqual(change.after);
        await expect.poll(() => shown(changer)).toEqual(change.after);
        await expect.poll(() => shown(editor)).toEqual(change.after);
        await changer.close();
        await editor.close();
      });
    }
  }
});

describe("a block removed in one tab and edited in the other", () => {
  it("stays removed, and the tab whose edit was not saved is told so", async () => {
    await reset();
    const remover = await tab_on_page();
    const late = await tab_on_page(true);
    await focus_end(remover, "block three");
    await remover.keyboard.press("Control+Shift+Backspace");
    await wait_until_saved(remover);
    await focus_end(late, "block three");
    // One input, so no part of it is saved before the refusal.
    await late.keyboard.insertText(" EDITED");
    await wait_for_toast(late, REMOVED);
    const after = ["block one", "block two"];
    await expect.poll(() => shown(late)).toEqual(after);
    expect(await stored()).toEqual(after);
    await remover.close();
    await late.close();
  });
});

describe("a tab in the source view beside a tab in the block editor", () => {
  for (const sourceFirst of [true, false]) {
    it(`keeps the block editor's save ${sourceFirst ? "after" : "before"} the source's first line`, async () => {
      await reset();
      const typist = await tab_on_page();
      const blocks = await tab_on_page();
      await focus_end(typist, "block one");
      await typist.keyboard.press("Control+/");
      await source(typist).waitFor();
      await source(typist).focus();
      if (sourceFirst) await type_in_source(typist, "block one", " SRC-1");

      await type_at_end(blocks, "block two", " WYS-B");
      // The source tab takes the save into its text while it is focused.
      await expect.poll(() => source(typist).inputValue()).toContain("block two WYS-B");
      expect(await source(typist).evaluate((area) => area === document.activeElement)).toBe(true);

      await type_in_source(typist, "block three", " SRC-3");
      const after = [
        sourceFirst ? "block one SRC-1" : "block one",
        "block two WYS-B",
        "block three SRC-3",
      ];
      await expect.poll(stored).toEqual(after);
      await expect.poll(() => shown(blocks)).toEqual(after);
      // The view is a preference of every window: back to the block editor for the next case.
      await source(typist).press("Control+/");
      await editor_rows(typist).first().waitFor();
      await typist.close();
      await blocks.close();
    });
  }
});
