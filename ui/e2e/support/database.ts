// Steps the database journeys share: making a database page, reading it back, counting saves.
import type { Page } from "playwright-core";
import { invoke, window_started } from "./app";
import { tree_row } from "./ui";

export interface StoredColumn {
  id: string;
  name: string;
  colType: string;
  width: number;
  options: { id: string; label: string; color: string }[];
}

export interface StoredRow {
  id: string;
  cells: Record<string, unknown>;
  linkedPageId: string | null;
  sortOrder: number;
}

export interface StoredDatabase {
  activeView: string;
  groupByColId: string | null;
  columns: StoredColumn[];
  rows: StoredRow[];
}

export const stored_database = (page: Page, pageId: string) =>
  invoke<StoredDatabase>(page, "get_database", { pageId });

/** A new database page with the default columns and two sample records, opened in the main body. */
export async function open_new_database(page: Page, title: string): Promise<string> {
  const created = await invoke<{ id: string }>(page, "create_page", {
    input: { title, pageType: "database", icon: "🗃️" },
  });
  await page.reload();
  await window_started(page);
  await tree_row(page, title).click();
  // The reload reopens the page that was open before, which may be another database: its rows
  // show until the new one's panel replaces it.
  await page.locator(`.nb-db-panel[data-page-id="${created.id}"] .nb-db-row`).first().waitFor();
  return created.id;
}

export const column_named = (db: StoredDatabase, name: string) =>
  db.columns.find((column) => column.name === name)!;

export const row_titled = (db: StoredDatabase, title: string) => {
  const titleColumn = db.columns.find((column) => column.colType === "title")!;
  return db.rows.find((row) => row.cells[titleColumn.id] === title)!;
};
