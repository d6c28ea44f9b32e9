// Daily notes opened from every way in at once, the calendar, and the to-do centre.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page, Route } from "playwright-core";
import { invoke, start_app, type RunningApp } from "./support/app";
import { due_in_hours, local_key } from "./support/dates";
import { setting, wait_for_toast } from "./support/ui";

interface ListedPage {
  id: string;
  parentId: string | null;
  title: string;
}

let app: RunningApp;
let page: Page;

beforeAll(async () => {
  app = await start_app();
  page = await app.open();
});
afterAll(async () => app.stop());

const pages = () => invoke<ListedPage[]>(page, "list_pages");
const header_title = () => page.locator(".nb-page-title").inputValue();

async function add_todo(pageId: string, text: string, dueAt: string | null, sortOrder: number) {
  const props = dueAt === null ? {} : { dueAt };
  const block = { pageId, blockType: "todo", content: text, plainText: text, props, sortOrder };
  return (await invoke<{ id: string }>(page, "upsert_block", { block })).id;
}

describe("daily notes", () => {
  it("creates one root and one note when the ways in arrive together", async () => {
    const today = local_key(new Date());
    await Promise.all([
      page.keyboard.press("Control+Shift+D"),
      page.locator(".nb-sidebar-quick-btn", { hasText: "今天" }).click(),
      page.evaluate(() =>
        (
          window as unknown as { __QUIRLO_SHELL__: { emit(name: string): Promise<void> } }
        ).__QUIRLO_SHELL__.emit("tray:daily-note"),
      ),
    ]);
    await expect.poll(header_title).toMatch(new RegExp(`^${today} 星期`));
    // Openings run one after another: once a later one, for another day, has shown its note, the
    // three above are done.
    const other = new Date();
    other.setDate(other.getDate() === 1 ? 2 : 1);
    await page.getByRole("button", { name: "每日笔记日历" }).click();
    const calendar = page.getByRole("dialog", { name: "每日笔记日历" });
    await calendar.getByTitle(`${local_key(other)}：新建这天的笔记`).click();
    await expect.poll(header_title).toMatch(new RegExp(`^${local_key(other)}`));
    const listed = await pages();
    const roots = listed.filter((item) => item.title === "每日笔记");
    expect(roots).toHaveLength(1);
    const notes = listed.filter((item) => item.title.startsWith(today));
    expect(notes.map((note) => note.parentId)).toEqual([roots[0]?.id]);
    const recorded = JSON.parse((await setting(page, "dailyNotes")) ?? "{}") as {
      rootId: string;
      map: Record<string, string>;
    };
    expect(recorded.rootId).toBe(roots[0]?.id);
    expect(recorded.map[today]).toBe(notes[0]?.id);
  });

  it("reopens the note from the calendar", async () => {
    const today = local_key(new Date());
    await page.locator(".nb-sidebar-quick-btn", { hasText: "新建页面" }).click();
    await expect.poll(header_title).toBe("无标题");
    await page.getByRole("button", { name: "每日笔记日历" }).click();
    const calendar = page.getByRole("dialog", { name: "每日笔记日历" });
    await calendar.getByTitle(`${today}：打开这天的笔记`).click();
    await calendar.waitFor({ state: "detached" });
    await expect.poll(header_title).toMatch(new RegExp(`^${today}`));
    expect((await pages()).filter((item) => item.title.startsWith(today))).toHaveLength(1);
    // The recent list shows what was visited, newest first.
    await page.locator('[aria-label="最近访问"] .nb-tree-row').first().waitFor();
    const recent = await page.locator('[aria-label="最近访问"] .nb-tree-title').allTextContents();
    expect(recent[0]).toMatch(new RegExp(`^${today}`));
  });
});

describe("to-do centre", () => {
  it("groups to-dos, completes one and sets a due time", async () => {
    const { id: pageId } = await invoke<{ id: string }>(page, "create_page", {
      input: { title: "任务页" },
    });
    const overdue = await add_todo(pageId, "交周报", due_in_hours(-30), 1);
    await add_todo(pageId, "订机票", due_in_hours(72), 2);
    await add_todo(pageId, "想想假期", null, 3);
    await page.keyboard.press("Control+Shift+T");
    const centre = page.getByRole("dialog", { name: "待办汇总" });
    await centre.getByText("3 项未完成").waitFor();
    const headings = async () =>
      (await centre.locator(".nb-todo-group h3").allTextContents()).map((text) =>
        text.replace(/\s*\d+$/, ""),
      );
    await expect.poll(headings).toEqual(["已逾期", "未来 7 天", "没有设时间"]);
    await expect.poll(() => page.locator(".nb-todo-badge").textContent()).toBe("1");

    const done = centre.locator(".nb-todo-item", { hasText: "交周报" });
    await done.getByRole("button", { name: "标记为已完成" }).click();
    expect(await done.getByRole("button", { name: "标记为已完成" }).isDisabled()).toBe(true);
    await done.waitFor({ state: "detached" });
    const detail = await invoke<{ blocks: { id: string; props: { checked?: boolean } }[] }>(
      page,
      "get_page_detail",
      { id: pageId },
    );
    expect(detail.blocks.find((block) => block.id === overdue)?.props.checked).toBe(true);

    const undated = centre.locator(".nb-todo-item", { hasText: "想想假期" });
    await undated.getByTitle("设置提醒时间").click();
    await page.getByRole("dialog", { name: "设置提醒时间" }).getByText("明天 09:00").click();
    await centre
      .locator(".nb-todo-group", { hasText: "未来 7 天" })
      .locator(".nb-todo-item", { hasText: "想想假期" })
      .waitFor();
    await centre.getByRole("button", { name: "关闭" }).click();
  });

  it("says when a to-do was deleted meanwhile", async () => {
    const { id: pageId } = await invoke<{ id: string }>(page, "create_page", {
      input: { title: "会删的" },
    });
    const id = await add_todo(pageId, "马上消失", null, 1);
    await page.keyboard.press("Control+Shift+T");
    const centre = page.getByRole("dialog", { name: "待办汇总" });
    const item = centre.locator(".nb-todo-item", { hasText: "马上消失" });
    await item.waitFor();
    // The list refreshes itself on timers; held until the click, so the row is still there to
    // click however slowly the machine gets there.
    const held: Route[] = [];
    let holding = true;
    await page.route("**/ipc/list_open_todos", (route) =>
      holding ? void held.push(route) : route.continue(),
    );
    await invoke(page, "delete_block", { id });
    await item.getByRole("button", { name: "标记为已完成" }).click();
    await wait_for_toast(page, "这条待办已经不存在了");
    holding = false;
    for (const route of held) await route.continue();
    await item.waitFor({ state: "detached" });
    await page.unroute("**/ipc/list_open_todos");
  });
});
