// Every settings section at 1200 px: a screenshot of each (kept for a person to look at), labels
// that keep apart from their controls, buttons at their own width and one-line shortcut marks.
import { stat } from "node:fs/promises";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { scratch_folder, start_app, type RunningApp } from "./support/app";

let app: RunningApp;
let page: Page;
let shots: string;
const consoleErrors: string[] = [];

beforeAll(async () => {
  // Kept only where QUIRLO_SCREENSHOTS names a folder; otherwise they go with the application.
  shots = process.env.QUIRLO_SCREENSHOTS ?? (await scratch_folder("quirlo-settings-"));
  app = await start_app();
  page = await app.open();
  page.on("console", (message) => {
    if (message.type() === "error") consoleErrors.push(message.text());
  });
  await page.setViewportSize({ width: 1200, height: 840 });
});
afterAll(async () => app.stop());

const dialog = () => page.getByRole("dialog", { name: "偏好设置中心" });

/** Pairs of neighbouring children of a settings row, on one line, closer than 4 px. */
function crowded_rows(): Promise<string[]> {
  return dialog().evaluate((root) => {
    const crowded: string[] = [];
    for (const row of root.querySelectorAll(".nb-settings-row")) {
      const parts = [...row.children].filter((child) => child.getClientRects().length > 0);
      for (let index = 1; index < parts.length; index += 1) {
        const before = parts[index - 1]!.getBoundingClientRect();
        const after = parts[index]!.getBoundingClientRect();
        const sameLine = Math.abs(before.top - after.top) < before.height / 2;
        if (sameLine && after.left - before.right < 4) crowded.push(row.textContent ?? "");
      }
    }
    return crowded;
  });
}

describe("settings sections at 1200 px", () => {
  it("lays out every section", async () => {
    await page.keyboard.press("Control+,");
    const items = dialog().locator(".nb-settings-nav-item");
    await items.first().waitFor();
    const labels = await items.allTextContents();
    expect(labels.length).toBeGreaterThan(10);
    for (const [index, label] of labels.entries()) {
      await items.nth(index).click();
      await dialog().locator(".nb-settings-heading").first().waitFor();
      const file = join(shots, `settings-${String(index + 1).padStart(2, "0")}.png`);
      await dialog().screenshot({ path: file });
      expect((await stat(file)).size).toBeGreaterThan(0);
      expect({ label, crowded: await crowded_rows() }).toEqual({ label, crowded: [] });
    }
  });

  it("keeps the update button at its own width and the shortcut marks on one line", async () => {
    await dialog().getByRole("button", { name: "关于软件", exact: true }).click();
    const card = dialog().locator(".nb-update-card");
    const button = card.getByRole("button", { name: "检查更新" });
    const [cardBox, buttonBox] = [await card.boundingBox(), await button.boundingBox()];
    expect(buttonBox!.width).toBeLessThan(cardBox!.width / 2);
    // This build has no update feed: the check says so and fails nothing.
    await button.click();
    await card.getByText("这个版本没有配置更新源").waitFor();
    expect(consoleErrors).toEqual([]);

    await dialog().getByRole("button", { name: "快捷键配置", exact: true }).click();
    const mark = dialog().locator(".nb-shortcut-default").first();
    const height = await mark.evaluate((element) => {
      const lines = element.getClientRects();
      return { lines: lines.length, tall: element.getBoundingClientRect().height };
    });
    expect(height.lines).toBe(1);
    expect(height.tall).toBeLessThan(24);
  });
});
