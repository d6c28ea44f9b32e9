// One record beside the view: its page, its title, every other property and its times.
import { FileText, Trash2, X } from "lucide-react";
import { Modal } from "../components/modal";
import { PageIcon } from "../components/page-icon";
import type { DbColumn, DbRow } from "../lib/commands/database";
import type { Page } from "../lib/types";
import { CellEditor, CellField } from "./cell-editors";
import { cell_text } from "./cells";
import { format_time } from "./dates";
import { ColumnIcon } from "./column-menus";
import { linked_page, row_title, type DatabaseActions } from "./use-database";

interface DrawerProps {
  row: DbRow;
  columns: readonly DbColumn[];
  pages: readonly Page[];
  actions: DatabaseActions;
  onClose: () => void;
}

export function RecordDrawer({ row, columns, pages, actions, onClose }: DrawerProps) {
  const page = linked_page(pages, row);
  const title = columns.find((column) => column.colType === "title");
  const name = row_title(columns, row);
  const open_page = () => {
    onClose();
    void actions.open_row_page(row.id);
  };
  return (
    <Modal
      label="数据库记录详情"
      onClose={onClose}
      className="nb-db-drawer"
      backdropClassName="nb-db-drawer-backdrop"
    >
      <div className="nb-db-drawer-top">
        <button type="button" className="nb-btn nb-btn-primary" onClick={open_page}>
          {page !== null
            ? `打开关联页面 (${page.icon || "📄"} ${name || "未命名"})`
            : "打开为完整 Vorpen 页面"}
        </button>
        <button
          type="button"
          className="nb-db-icon-button"
          title="删除此记录"
          aria-label="删除此记录"
          onClick={() => {
            onClose();
            actions.delete_row(row.id);
          }}
        >
          <Trash2 size={14} />
        </button>
        <button
          type="button"
          className="nb-db-icon-button"
          title="关闭侧边栏 (Esc)"
          aria-label="关闭侧边栏 (Esc)"
          onClick={onClose}
        >
          <X size={14} />
        </button>
      </div>
      <div className="nb-db-drawer-icon">
        {page !== null ? <PageIcon icon={page.icon} fallback="📄" /> : <FileText size={28} />}
      </div>
      {title !== undefined && (
        <CellField
          value={cell_text(row.cells[title.id])}
          className="nb-db-drawer-title"
          placeholder="未命名记录"
          label={title.name}
          onEdit={(value, final) => actions.edit_cell(row.id, title.id, value, final)}
        />
      )}
      <div className="nb-db-drawer-props">
        {columns
          .filter((column) => column.colType !== "title")
          .map((column) => (
            <div key={column.id} className="nb-db-drawer-prop">
              <span className="nb-db-drawer-name">
                <ColumnIcon colType={column.colType} /> {column.name}
              </span>
              <div className="nb-db-drawer-value">
                <CellEditor
                  column={column}
                  value={row.cells[column.id]}
                  variant="drawer"
                  actions={actions}
                  onEdit={(value, final) => actions.edit_cell(row.id, column.id, value, final)}
                />
              </div>
            </div>
          ))}
      </div>
      <p className="nb-db-drawer-times">
        创建于 {format_time(row.createdAt)} · 最后更新 {format_time(row.updatedAt)}
      </p>
    </Modal>
  );
}
