// The board, gallery, calendar and timeline of a database page, and what deleting the group
// column does to the board.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page, Route } from "playwright-core";
import { invoke, start_app, type RunningApp } from "./support/app";
import { column_named, open_new_database, row_titled, stored_database } from "./support/database";
import { RequestLog } from "./support/requests";

let app: RunningApp;
let page: Page;
let dbId: string;

beforeAll(async () => {
  app = await start_app();
  page = await app.open();
  dbId = await open_new_database(page, "Board");
});
afterAll(async () => app.stop());

const view_tab = (name: string) => page.getByRole("tab", { name });

describe("database views", () => {
  it("moves a card between lanes and keeps the column's labels", async () => {
    // Records that name their status by label, as imported data does.
    const db = await stored_database(page, dbId);
    const status = column_named(db, "状态");
    for (const row of db.rows) {
      await invoke(page, "upsert_db_row", {
        row: { id: row.id, pageId: dbId, cells: { ...row.cells, [status.id]: "进行中" } },
      });
    }
    await page.reload();
    await page.locator(".nb-db-panel").waitFor();
    await view_tab("看板视图").click();
    const lane = (label: string) =>
      page.locator(".nb-db-lane", { has: page.locator(".nb-db-lane-head", { hasText: label }) });
    await expect.poll(() => lane("进行中").locator(".nb-db-card").count()).toBe(2);

    await lane("进行中").locator(".nb-db-card", { hasText: "示例条目 1" }).dragTo(lane("已完成"));
    await expect
      .poll(
        async () => row_titled(await stored_database(page, dbId), "示例条目 1").cells[status.id],
      )
      .toBe("已完成");
    expect((await stored_database(page, dbId)).activeView).toBe("board");
  });

  it("falls back when the group column is deleted and creates a status column from the board", async () => {
    // The view save of the tab is held back until the column's delete, had the page sent it at
    // once, has been stored: the save must not bring the deleted group column back.
    const log = new RequestLog(page);
    let hold!: (route: Route) => void;
    const viewSave = new Promise<Route>((held) => (hold = held));
    await page.route("**/ipc/update_database_view", (route) => hold(route), { times: 1 });
    await view_tab("表格视图").click();
    const held = await viewSave;
    await page
      .locator(".nb-db-head-cell", { hasText: "状态" })
      .locator(".nb-db-head-button")
      .click();
    await page.getByRole("button", { name: "删除属性列" }).click();
    await log.answered("delete_db_column");
    await held.continue();
    log.stop();
    await expect
      .poll(async () => {
        const db = await stored_database(page, dbId);
        return [db.groupByColId, db.columns.some((column) => column.name === "状态")];
      })
      .toEqual([null, false]);
    expect((await stored_database(page, dbId)).activeView).toBe("table");

    await view_tab("看板视图").click();
    await page.getByText("看板视图需要「状态」或「单选」属性列").waitFor();
    await expect
      .poll(() => page.getByRole("button", { name: /^分组：/ }).textContent())
      .toBe("分组：未设置状态列");
    await page.getByRole("button", { name: "创建「状态」属性列" }).click();
    // Three lanes of options, and the records that have no status yet under "未分组".
    await expect
      .poll(() => page.locator(".nb-db-lane-head").allTextContents())
      .toEqual(["待开始0", "进行中0", "已完成0", "未分组2"]);
    const db = await stored_database(page, dbId);
    expect(db.groupByColId).toBe(column_named(db, "状态").id);
    expect(column_named(db, "状态").options.map((option) => option.label)).toEqual([
      "待开始",
      "进行中",
      "已完成",
    ]);
  });

  it("shows gallery cards and opens a new card in the drawer", async () => {
    await view_tab("画廊视图").click();
    await expect.poll(() => page.locator(".nb-db-gallery-card").count()).toBe(2);
    await page.getByRole("button", { name: "新建卡片" }).click();
    const drawer = page.getByRole("dialog", { name: "数据库记录详情" });
    await drawer.waitFor();
    await drawer.getByPlaceholder("未命名记录").fill("Gallery card");
    await page.keyboard.press("Escape");
    await drawer.waitFor({ state: "detached" });
    await expect
      .poll(() => page.locator(".nb-db-gallery-title", { hasText: "Gallery card" }).count())
      .toBe(1);
    await expect
      .poll(async () => row_titled(await stored_database(page, dbId), "Gallery card") !== undefined)
      .toBe(true);
  });

  it("moves a calendar chip to another day", async () => {
    await view_tab("日历视图").click();
    const chip = page.locator(".nb-db-chip", { hasText: "示例条目 2" });
    await chip.waitFor();
    const from = await chip.evaluate((element) =>
      element.closest("[data-date]")!.getAttribute("data-date")!,
    );
    const days = await page
      .locator(".nb-db-day")
      .evaluateAll((elements) => elements.map((e) => e.getAttribute("data-date")!));
    const target = days.find((day) => day !== from)!;
    await chip.dragTo(page.locator(`.nb-db-day[data-date="${target}"]`));
    const dateColumn = column_named(await stored_database(page, dbId), "日期");
    await expect
      .poll(
        async () =>
          row_titled(await stored_database(page, dbId), "示例条目 2").cells[dateColumn.id],
      )
      .toBe(target);
  });

  it("draws dated records on the timeline", async () => {
    await view_tab("时间线").click();
    await expect.poll(() => page.locator(".nb-db-timeline-row").count()).toBe(2);
    // The toolbar is one row: both column selects sit beside the zoom buttons.
    const top = async (locator: ReturnType<Page["locator"]>) => (await locator.boundingBox())?.y;
    const bar = page.locator(".nb-db-timeline .nb-db-view-bar");
    const buttonTop = await top(bar.getByRole("button", { name: "今天" }));
    const buttonHeight = (await bar.getByRole("button", { name: "今天" }).boundingBox())!.height;
    for (const label of ["开始日期列", "结束日期列"]) {
      const selectTop = (await top(bar.getByLabel(label)))!;
      expect(Math.abs(selectTop - buttonTop!), label).toBeLessThan(buttonHeight);
    }
    // A day's bar is too narrow for its title: the title shows whole beside it.
    const shown_whole = await page
      .locator(".nb-db-timeline-row", { hasText: "示例条目 1" })
      .locator(".nb-db-timeline-track")
      .evaluate((track) => {
        const text = [...track.querySelectorAll("span")].find(
          (span) => span.textContent === "示例条目 1",
        );
        const clip = text?.closest<HTMLElement>(".nb-db-bar") ?? null;
        return text !== undefined && (clip === null || clip.scrollWidth <= clip.clientWidth);
      });
    expect(shown_whole).toBe(true);
    await page
      .locator(".nb-db-timeline-row", { hasText: "示例条目 1" })
      .locator(".nb-db-timeline-label")
      .click();
    await page.getByRole("dialog", { name: "数据库记录详情" }).waitFor();
    await page.keyboard.press("Escape");
  });
});
