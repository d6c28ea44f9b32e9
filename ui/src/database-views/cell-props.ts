// What every cell editor is handed, in the table ("table") and in the record drawer ("drawer").
import type { DbColumn } from "../lib/commands/database";
import type { DatabaseActions } from "./use-database";

export type Variant = "table" | "drawer";

export interface CellProps {
  column: DbColumn;
  value: unknown;
  variant: Variant;
  actions: DatabaseActions;
  onEdit: (value: unknown, final: boolean) => void;
}
