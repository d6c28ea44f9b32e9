// Steps the journeys share, written the way a person uses the window.
import { randomUUID } from "node:crypto";
import type { Locator, Page } from "playwright-core";
import { ACTION_TIMEOUT_MS, invoke, window_started } from "./app";

export const SAVE_FAILED = "保存失败，请检查磁盘权限或稍后重试";

export function tree_row(page: Page, title: string): Locator {
  return page.locator(".nb-tree .nb-tree-row", {
    has: page.locator(".nb-tree-title", { hasText: new RegExp(`^${escape_regexp(title)}$`) }),
  });
}

export function escape_regexp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

/**
 * Waits until `check` holds; usable in hooks, where expect.poll is not. The time-out only guards
 * against a hang.
 */
export async function until(
  check: () => Promise<boolean>,
  timeoutMs = ACTION_TIMEOUT_MS,
): Promise<void> {
  const end = Date.now() + timeoutMs;
  while (!(await check())) {
    if (Date.now() > end) throw new Error("condition not reached in time");
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

/**
 * Resolves once the page has drawn two more frames: whatever its current styles and content load
 * or run has been started by then, so an absence checked afterwards is real.
 */
export async function rendered(page: Page): Promise<void> {
  await page.evaluate(
    () =>
      new Promise<void>((done) => requestAnimationFrame(() => requestAnimationFrame(() => done()))),
  );
}

/**
 * Runs `steps` with the page's clock stopped (the clock must be installed); time moves only
 * through `page.clock.runFor`, so a busy machine's own pauses never count.
 */
export async function on_stopped_clock(page: Page, steps: () => Promise<void>): Promise<void> {
  await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
  try {
    await steps();
  } finally {
    await page.clock.resume();
  }
}

export async function toast_text(page: Page): Promise<string> {
  const toast = page.locator(".nb-toast");
  await toast.waitFor();
  return (await toast.textContent()) ?? "";
}

/**
 * Waits for a toast holding `text`; when none comes, the error names the toasts shown instead.
 * `timeout`: a longer guard for work that is heavy by nature.
 */
export async function wait_for_toast(page: Page, text: string, timeout?: number): Promise<void> {
  try {
    await page.locator(".nb-toast", { hasText: text }).waitFor({ timeout });
  } catch (error) {
    const shown = await page
      .locator(".nb-toast")
      .allTextContents()
      .catch(() => []);
    throw new Error(`no toast "${text}"; shown instead: ${JSON.stringify(shown)}`, {
      cause: error,
    });
  }
}

/** Creates a top-level page from the sidebar and gives it a title through the header. */
export async function create_page(page: Page, title: string): Promise<string> {
  await page.locator(".nb-sidebar-quick-btn", { hasText: "新建页面" }).click();
  const field = page.locator(".nb-page-title");
  await until(async () => (await field.inputValue()) === "无标题");
  await until(() => field.evaluate((element) => element === document.activeElement));
  await field.fill(title);
  await field.press("Enter");
  await tree_row(page, title).waitFor();
  return (await tree_row(page, title).getAttribute("data-page-row-id")) ?? "";
}

/** The first block of the open page, focused, with `text` typed at its end. */
export async function type_in_first_block(page: Page, text: string): Promise<void> {
  const block = page.locator(".nb-page-view .nb-editor-block").first();
  await block.click();
  await page.keyboard.press("End");
  await page.keyboard.type(text);
}

export async function wait_until_saved(page: Page): Promise<void> {
  await page.locator('[data-testid="save-state"]', { hasText: "已保存" }).waitFor();
}

export async function stored_text(page: Page, pageId: string): Promise<string> {
  const detail = await invoke<{ blocks: { plainText: string }[] }>(page, "get_page_detail", {
    id: pageId,
  });
  return detail.blocks.map((block) => block.plainText).join("\n");
}

export interface StoredBlock {
  id: string;
  blockType: string;
  content: string;
  plainText: string;
  props: Record<string, unknown>;
}

/** The page's blocks as the back end stores them. */
export async function stored_blocks(page: Page, pageId: string): Promise<StoredBlock[]> {
  const detail = await invoke<{ blocks: StoredBlock[] }>(page, "get_page_detail", { id: pageId });
  return detail.blocks;
}

export async function setting(page: Page, key: string): Promise<string | undefined> {
  const settings = await invoke<Record<string, string>>(page, "get_settings");
  return settings[key];
}

/** The block rows of the main editor. */
export function editor_rows(page: Page): Locator {
  return page.locator(".nb-page-view .nb-editor-block-row");
}

/** The block type of each row of the main editor, in order. */
export function editor_row_types(page: Page): Promise<string[]> {
  return editor_rows(page).evaluateAll((elements) =>
    elements.map((element) => element.getAttribute("data-block-type") ?? ""),
  );
}

/** A new page with the caret in its first block. */
export async function start_writing(page: Page, title: string): Promise<string> {
  const id = await create_page(page, title);
  await editor_rows(page).first().locator(".nb-editor-editable").click();
  return id;
}

/** Opens a folder on disk in the sidebar the way a stored setting does, then reloads. */
export async function open_folder_in_sidebar(page: Page, path: string, name: string) {
  await invoke(page, "set_setting", {
    key: "workspaceFolders",
    value: JSON.stringify([{ path, name }]),
  });
  await page.reload();
  await window_started(page);
}

/** A row of a folder tree by its path on disk. */
export function folder_row(page: Page, path: string): Locator {
  return page.locator(`.nb-folder-row[data-folder-path="${path}"]`);
}

export interface BlockSeed {
  blockType: string;
  content?: string;
  props?: Record<string, unknown>;
}

/** Stores a page holding `blocks` through the back end, the way the editor saves; its id. */
export async function store_page(
  page: Page,
  title: string,
  blocks: BlockSeed[],
  parentId: string | null = null,
): Promise<string> {
  const created = await invoke<{ id: string }>(page, "create_page", {
    input: { title, parentId },
  });
  await invoke(page, "save_page_blocks", {
    pageId: created.id,
    blocks: blocks.map((block, index) => ({
      id: randomUUID(),
      blockType: block.blockType,
      content: block.content ?? "",
      plainText: (block.content ?? "").replace(/<[^>]*>/g, ""),
      props: block.props ?? {},
      sortOrder: index,
    })),
  });
  return created.id;
}
