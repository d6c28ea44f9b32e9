// Database page commands: the page's view settings, its typed columns and its records. The back
// end stores cell values as given; their meaning lives in the database views.
import { invoke_command } from "../bridge";
import type {
  DatabaseView,
  DbColumn,
  DbRow,
  UpsertDbColumnInput,
  UpsertDbRowInput,
} from "../types";

export type {
  DatabaseView,
  DbColumn,
  DbRow,
  SelectOption,
  UpsertDbColumnInput,
  UpsertDbRowInput,
} from "../types";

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
