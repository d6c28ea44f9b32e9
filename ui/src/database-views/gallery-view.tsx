// The gallery: one card per record in a grid, rows of cards kept near the visible part.
import { memo, useRef, useState, useEffect } from "react";
import { FileText, Plus } from "lucide-react";
import type { DbColumn, DbRow } from "../lib/commands/database";
import { PageIcon } from "../components/page-icon";
import type { Page } from "../lib/types";
import { useItemWindow } from "./row-window";
import { linked_page, row_title, type DatabaseActions } from "./use-database";
import { Badges, CardButtons, row_color, type ViewProps } from "./view-parts";

const CARD_WIDTH_PX = 240;
const CARD_ROW_PX = 196;

const GalleryCard = memo(function GalleryCard({
  row,
  columns,
  page,
  actions,
  onOpenDrawer,
}: {
  row: DbRow;
  columns: readonly DbColumn[];
  page: Page | null;
  actions: DatabaseActions;
  onOpenDrawer: (rowId: string) => void;
}) {
  return (
    <div className="nb-db-gallery-card" data-row-id={row.id} onClick={() => onOpenDrawer(row.id)}>
      <div className={`nb-db-gallery-banner nb-db-hued is-${row_color(columns, row, "gray")}`}>
        <span className="nb-db-gallery-chip">
          {page !== null ? <PageIcon icon={page.icon} fallback="📄" /> : <FileText size={14} />}
        </span>
        <CardButtons rowId={row.id} actions={actions} openTitle="打开页面" deleteTitle="删除卡片" />
      </div>
      <div className="nb-db-gallery-title">{row_title(columns, row) || "未命名"}</div>
      <Badges columns={columns} row={row} actions={actions} />
    </div>
  );
});

export function GalleryView(
  props: ViewProps & { onCreateInDrawer: (cells: Record<string, unknown>) => void },
) {
  const { data, rows, actions } = props;
  const box = useRef<HTMLDivElement>(null);
  const [perRow, setPerRow] = useState(4);
  useEffect(() => {
    const element = box.current;
    if (element === null) return;
    const observer = new ResizeObserver(() =>
      setPerRow(Math.max(1, Math.floor((element.clientWidth - 16) / (CARD_WIDTH_PX + 16)))),
    );
    observer.observe(element);
    return () => observer.disconnect();
  }, []);
  // The "新建卡片" tile is the last item of the grid.
  const lines = Math.ceil((rows.length + 1) / perRow);
  const range = useItemWindow(box, lines, CARD_ROW_PX, 0, 3);
  const first = range.start * perRow;
  const last = Math.min(rows.length, range.end * perRow);
  return (
    <div className="nb-db-gallery-box" ref={box}>
      <div style={{ height: range.start * CARD_ROW_PX }} />
      <div
        className="nb-db-gallery"
        style={{ gridTemplateColumns: `repeat(${perRow}, ${CARD_WIDTH_PX}px)` }}
      >
        {rows.slice(first, last).map((row) => (
          <GalleryCard
            key={row.id}
            row={row}
            columns={data.columns}
            page={linked_page(props.pages, row)}
            actions={actions}
            onOpenDrawer={props.onOpenDrawer}
          />
        ))}
        {range.end >= lines && (
          <button
            type="button"
            className="nb-db-gallery-new"
            onClick={() => props.onCreateInDrawer({})}
          >
            <Plus size={14} /> 新建卡片
          </button>
        )}
      </div>
      <div style={{ height: (lines - range.end) * CARD_ROW_PX }} />
    </div>
  );
}
