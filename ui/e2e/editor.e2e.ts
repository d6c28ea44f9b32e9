// The page editor as a writer meets it: marks typed at the start of a block change its type,
// Enter and Backspace split and join blocks, undo takes back a typed phrase, and everything is
// saved once per pause and still there after a reload.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { invoke, start_app, type RunningApp } from "./support/app";
import {
  editor_row_types,
  editor_rows,
  on_stopped_clock as on_stopped_clock_of,
  start_writing as start_writing_in,
  tree_row,
  wait_until_saved,
} from "./support/ui";

let app: RunningApp;
let page: Page;

beforeAll(async () => {
  app = await start_app();
  page = await app.open();
  // Pauses between keys are the behaviour under test in places: those tests stop the page's
  // clock and move it themselves, so a busy machine's own pauses never count.
  await page.clock.install();
});

const on_stopped_clock = (steps: () => Promise<void>) => on_stopped_clock_of(page, steps);
afterAll(async () => app.stop());

const rows = () => editor_rows(page);
const row_types = () => editor_row_types(page);

function row_texts(): Promise<string[]> {
  return page
    .locator(".nb-page-view .nb-editor-editable")
    .evaluateAll((elements) => elements.map((element) => element.textContent ?? ""));
}

async function stored(pageId: string) {
  const detail = await invoke<{
    blocks: { blockType: string; plainText: string; props: unknown }[];
  }>(page, "get_page_detail", { id: pageId });
  return detail.blocks;
}

const start_writing = (title: string) => start_writing_in(page, title);

describe("typed shortcuts and Enter rules", () => {
  it("turns marks into block types and keeps them after a reload", async () => {
    const id = await start_writing("Marks");
    await page.keyboard.type("## Plan");
    await page.keyboard.press("Enter");
    await page.keyboard.type("- milk");
    await page.keyboard.press("Enter");
    await page.keyboard.type("bread");
    await page.keyboard.press("Enter");
    // Enter in an empty list item ends the list.
    await page.keyboard.press("Enter");
    await page.keyboard.type("[x] paid");
    await page.keyboard.press("Enter");
    await page.keyboard.press("Enter");
    await page.keyboard.type("| name | qty |");
    await page.keyboard.press("Enter");
    await expect.poll(row_types).toEqual(["heading2", "bullet", "bullet", "todo", "table"]);
    await expect.poll(row_texts).toEqual(["Plan", "milk", "bread", "paid"]);
    expect(await rows().nth(3).locator(".nb-editor-checkbox.is-checked").count()).toBe(1);

    await wait_until_saved(page);
    const blocks = await stored(id);
    expect(blocks.map((block) => block.blockType)).toEqual([
      "heading2",
      "bullet",
      "bullet",
      "todo",
      "table",
    ]);
    expect(blocks[4]?.props).toMatchObject({
      headers: ["name", "qty"],
      rows: [
        ["", ""],
        ["", ""],
      ],
    });

    await page.reload();
    await tree_row(page, "Marks").click();
    await expect.poll(row_types).toEqual(["heading2", "bullet", "bullet", "todo", "table"]);
  });

  it("makes a code block from a fence and a divider from three dashes", async () => {
    await start_writing("Fences");
    await page.keyboard.type("---");
    await expect.poll(row_types).toEqual(["divider", "paragraph"]);
    await page.keyboard.type("```");
    await expect.poll(row_types).toEqual(["divider", "code"]);
  });

  it("leaves a separator row alone", async () => {
    await start_writing("Separator");
    await page.keyboard.type("| --- | --- |");
    await page.keyboard.press("Enter");
    await expect.poll(row_types).toEqual(["paragraph", "paragraph"]);
  });
});

describe("splitting and joining", () => {
  it("turns a heading into a paragraph, then joins it with the caret at the seam", async () => {
    await start_writing("Join");
    await page.keyboard.type("first");
    await page.keyboard.press("Enter");
    await page.keyboard.type("## second");
    await page.keyboard.press("Home");
    await page.keyboard.press("Backspace");
    await expect.poll(row_types).toEqual(["paragraph", "paragraph"]);
    await page.keyboard.press("Backspace");
    await expect.poll(row_texts).toEqual(["firstsecond"]);
    await page.keyboard.type("|");
    await expect.poll(row_texts).toEqual(["first|second"]);
  });

  it("does nothing for Backspace at the start of the first block", async () => {
    await start_writing("First block");
    await page.keyboard.type("only");
    await page.keyboard.press("Home");
    await page.keyboard.press("Backspace");
    await expect.poll(row_texts).toEqual(["only"]);
  });
});

describe("pasting an image", () => {
  it("replaces an empty last paragraph and adds a paragraph after it", async () => {
    const id = await start_writing("Picture");
    await page
      .locator(".nb-page-view .nb-editor-editable")
      .first()
      .evaluate((element) => {
        // One transparent pixel.
        const bytes = Uint8Array.from(
          atob(
            "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=",
          ),
          (character) => character.charCodeAt(0),
        );
        const data = new DataTransfer();
        data.items.add(new File([bytes], "image.png", { type: "image/png" }));
        element.dispatchEvent(
          new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }),
        );
      });
    await expect.poll(row_types).toEqual(["image", "paragraph"]);
    await wait_until_saved(page);
    const [image] = await stored(id);
    expect(image?.props).toMatchObject({ caption: "", imageWidth: "full" });
    expect(String((image?.props as { url?: string }).url)).not.toBe("");
  });
});

describe("moving and pasting blocks", () => {
  it("drops a dragged block after the row whose lower half it is dropped on", async () => {
    await start_writing("Drag");
    for (const text of ["a", "b", "c"]) {
      await page.keyboard.type(text);
      await page.keyboard.press("Enter");
    }
    await page.keyboard.press("Backspace");
    await expect.poll(row_texts).toEqual(["a", "b", "c"]);
    await rows().first().hover();
    const target = rows().nth(2);
    const box = await target.boundingBox();
    await rows()
      .first()
      .locator(".nb-editor-gutter-drag")
      .dragTo(target, { targetPosition: { x: 40, y: (box?.height ?? 20) - 3 } });
    await expect.poll(row_texts).toEqual(["b", "c", "a"]);
  });

  it("turns pasted Markdown into blocks in place of an empty paragraph", async () => {
    await start_writing("Markdown paste");
    await page
      .locator(".nb-page-view .nb-editor-editable")
      .first()
      .evaluate((element) => {
        const data = new DataTransfer();
        data.setData("text/plain", "# Title\n\n- one\n- two\n\n---");
        element.dispatchEvent(
          new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }),
        );
      });
    await expect.poll(row_types).toEqual(["heading1", "bullet", "bullet", "divider", "paragraph"]);
    await page.keyboard.type("after");
    await expect.poll(row_texts).toEqual(["Title", "one", "two", "after"]);
  });
});

describe("block action menu", () => {
  it("turns a block into a heading, colours it and moves it", async () => {
    await start_writing("Actions");
    await page.keyboard.type("one");
    await page.keyboard.press("Enter");
    await page.keyboard.type("two");
    const second = rows().nth(1);
    await second.hover();
    await second.locator(".nb-editor-gutter-drag").click();
    const menu = page.getByRole("menu", { name: "块操作菜单" });
    await menu.locator(".nb-editor-type-chip", { hasText: "标题 1" }).click();
    await expect.poll(row_types).toEqual(["paragraph", "heading1"]);
    await second.hover();
    await second.locator(".nb-editor-gutter-drag").click();
    await menu.locator(".nb-editor-swatch", { hasText: "蓝" }).click();
    await expect.poll(() => second.getAttribute("data-block-color")).toBe("blue");
    await second.locator(".nb-editor-gutter-drag").click();
    await menu.getByRole("menuitem", { name: /上移一块/ }).click();
    await expect.poll(row_texts).toEqual(["two", "one"]);
  });

  it("duplicates with Ctrl+D and deletes with Ctrl+Shift+Backspace", async () => {
    await start_writing("Chords");
    await page.keyboard.type("copy me");
    await page.keyboard.press("Control+d");
    await expect.poll(row_texts).toEqual(["copy me", "copy me"]);
    await page.keyboard.press("Control+Shift+Backspace");
    await expect.poll(row_texts).toEqual(["copy me"]);
  });
});

describe("undo", () => {
  it("takes back typing in one step per pause and brings it back with redo", async () => {
    await start_writing("Undo");
    await on_stopped_clock(async () => {
      await page.keyboard.type("hello world", { delay: 40 });
      await expect.poll(row_texts).toEqual(["hello world"]);
      await page.clock.runFor(1200);
      await page.keyboard.type(" again", { delay: 40 });
      await expect.poll(row_texts).toEqual(["hello world again"]);
      await page.keyboard.press("Control+z");
      await expect.poll(row_texts).toEqual(["hello world"]);
      await page.keyboard.press("Control+z");
      await expect.poll(row_texts).toEqual([""]);
      await page.keyboard.press("Control+Shift+z");
      await expect.poll(row_texts).toEqual(["hello world"]);
    });
  });
});

describe("saving", () => {
  it("sends one save for two edits within 300 ms", async () => {
    const id = await start_writing("Debounce");
    await wait_until_saved(page);
    const saves: string[] = [];
    const count = (request: { url(): string }) => {
      if (request.url().includes("/ipc/save_page_blocks")) saves.push(request.url());
    };
    page.on("request", count);
    await on_stopped_clock(async () => {
      await page.keyboard.type("ab", { delay: 60 });
      await expect.poll(row_texts).toEqual(["ab"]);
      await page.clock.runFor(900);
      await expect
        .poll(async () => (await stored(id)).map((block) => block.plainText))
        .toEqual(["ab"]);
    });
    page.off("request", count);
    expect(saves).toHaveLength(1);
  });
});
