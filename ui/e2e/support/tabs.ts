// More tabs of one served browser on one page, as a user opens them beside the first.
import type { Page } from "playwright-core";
import { window_started, type RunningApp } from "./app";
import { editor_rows, tree_row } from "./ui";

/** A tab showing the page `title`; `deaf`: it hears no other tab's saves (a late event). */
export async function tab_on_page(app: RunningApp, title: string, deaf = false): Promise<Page> {
  const tab = await app.context.newPage();
  if (deaf) await tab.route("**/events?**", (route) => route.abort());
  await tab.goto(app.url);
  await window_started(tab);
  await tree_row(tab, title).click();
  await editor_rows(tab).first().waitFor();
  return tab;
}

/** The texts of the tab's block rows. */
export const shown_texts = (tab: Page) =>
  editor_rows(tab).locator(".nb-editor-editable").allInnerTexts();
