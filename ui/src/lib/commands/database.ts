// Database page commands: the page's view settings, its typed columns and its records. The back
// end stores cell values as given; their meaning lives in the database views.
import { invoke_command } from "../bridge";

export interface SelectOption {
  id: string;
  label: string;
  color: string;
}

export interface DbColumn {
  id: string;
  pageId: string;
  name: string;
  colType: string;
  options: SelectOption[];
  width: number;
  sortOrder: number;
}

export interface DbRow {
  id: string;
  pageId: string;
  cells: Record<string, unknown>;
  linkedPageId: string | null;
  sortOrder: number;
  createdAt: string;
  updatedAt: string;
}

export interface DatabaseView {
  pageId: string;
  activeView: string;
  groupByColId: string | null;
  columns: DbColumn[];
  rows: DbRow[];
}

export interface UpsertDbColumnInput {
  id?: string;
  pageId: string;
  name: string;
  colType: string;
  options: SelectOption[];
  width?: number | null;
  sortOrder?: number | null;
}

export interface UpsertDbRowInput {
  id?: string;
  pageId: string;
  cells: Record<string, unknown>;
  linkedPageId: string | null;
  sortOrder?: number | null;
}

export const get_database = (pageId: string) =>
  invoke_command<DatabaseView>("get_database", { pageId });
export const update_database_view = (
  pageId: string,
  activeView: string,
  groupByColId: string | null,
) => invoke_command<DatabaseView>("update_database_view", { pageId, activeView, groupByColId });
export const upsert_db_column = (column: UpsertDbColumnInput) =>
  invoke_command<DbColumn>("upsert_db_column", { column });
export const delete_db_column = (id: string) => invoke_command<null>("delete_db_column", { id });
export const upsert_db_row = (row: UpsertDbRowInput) =>
  invoke_command<DbRow>("upsert_db_row", { row });
export const delete_db_row = (id: string) => invoke_command<null>("delete_db_row", { id });
