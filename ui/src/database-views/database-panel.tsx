// A database page: the toolbar, the chosen view and the record drawer. Search, filters, sorts and
// footer choices live here only; they are computed once per change of records or rules.
import { useCallback, useMemo, useState } from "react";
import type { AggregateKind } from "./aggregates";
import { BoardView } from "./board-view";
import { CalendarView } from "./calendar-view";
import { GalleryView } from "./gallery-view";
import { RecordDrawer } from "./record-drawer";
import { panel_id } from "./options";
import { select_rows, type FilterRule, type SortRule } from "./selection";
import { TableView } from "./table-view";
import { TimelineView } from "./timeline-view";
import { Toolbar } from "./toolbar";
import { useDatabase, type PanelHost } from "./use-database";
// In the order the rules were written: views restyle shared names (`.nb-db-more`, `.nb-db-lane-add`).
import "./database.css";
import "./database-table.css";
import "./database-popovers.css";
import "./database-board.css";
import "./database-gallery.css";
import "./database-calendar.css";
import "./database-timeline.css";
import "./database-drawer.css";

export type DatabasePanelProps = PanelHost;

/** The panel of one page; hosts give it `key={pageId}` so a new page starts afresh. */
export function DatabasePanel(props: DatabasePanelProps) {
  const { state, actions } = useDatabase(props);
  const [query, setQuery] = useState("");
  const [filters, setFilters] = useState<FilterRule[]>([]);
  const [sorts, setSorts] = useState<SortRule[]>([]);
  const [footer, setFooter] = useState<Record<string, AggregateKind>>({});
  const [drawerRowId, setDrawerRowId] = useState<string | null>(null);

  const data = state.kind === "ready" ? state.data : null;
  const columns = data?.columns;
  const rows = data?.rows;
  const shown = useMemo(
    () =>
      rows === undefined || columns === undefined
        ? []
        : select_rows(rows, columns, { query, filters, sorts }),
    [rows, columns, query, filters, sorts],
  );
  const onFooter = useCallback(
    (colId: string, kind: AggregateKind) => setFooter((current) => ({ ...current, [colId]: kind })),
    [],
  );
  const onSort = useCallback((colId: string, direction: "asc" | "desc") => {
    setSorts((current) =>
      current.some((rule) => rule.colId === colId)
        ? current.map((rule) => (rule.colId === colId ? { ...rule, direction } : rule))
        : [...current, { id: panel_id("srt"), colId, direction }],
    );
  }, []);
  const openDrawer = useCallback((rowId: string) => setDrawerRowId(rowId), []);

  if (state.kind === "loading") return <div className="nb-db-status">正在加载多维数据库...</div>;
  if (state.kind === "failed") {
    return (
      <div className="nb-db-status is-error">
        <span>加载数据库失败：{state.message}</span>
        <button type="button" className="nb-btn" onClick={() => actions.retry()}>
          重试
        </button>
      </div>
    );
  }
  const ready = state.data;
  // A deleted column takes its rules with it.
  const liveFilters = filters.filter((rule) =>
    ready.columns.some((column) => column.id === rule.colId),
  );
  const liveSorts = sorts.filter((rule) =>
    ready.columns.some((column) => column.id === rule.colId),
  );
  if (liveFilters.length !== filters.length) setFilters(liveFilters);
  if (liveSorts.length !== sorts.length) setSorts(liveSorts);

  const drawerRow = ready.rows.find((row) => row.id === drawerRowId) ?? null;
  const createInDrawer = (cells: Record<string, unknown>) => {
    void actions.create_row(cells).then((row) => {
      if (row !== null) setDrawerRowId(row.id);
    });
  };
  const viewProps = {
    data: ready,
    rows: shown,
    pages: props.pages,
    actions,
    onOpenDrawer: openDrawer,
  };

  return (
    <div className="nb-db-panel" data-page-id={props.pageId}>
      <Toolbar
        data={ready}
        actions={actions}
        query={query}
        onQuery={setQuery}
        filters={liveFilters}
        onFilters={setFilters}
        sorts={liveSorts}
        onSorts={setSorts}
        shown={shown.length}
      />
      {ready.activeView === "table" && (
        <TableView
          columns={ready.columns}
          rows={shown}
          pages={props.pages}
          actions={actions}
          footer={footer}
          onFooter={onFooter}
          onOpenDrawer={openDrawer}
          onSort={onSort}
        />
      )}
      {ready.activeView === "board" && (
        <BoardView {...viewProps} onCreateInDrawer={createInDrawer} />
      )}
      {ready.activeView === "gallery" && (
        <GalleryView {...viewProps} onCreateInDrawer={createInDrawer} />
      )}
      {ready.activeView === "calendar" && (
        <CalendarView {...viewProps} onCreateInDrawer={createInDrawer} />
      )}
      {ready.activeView === "timeline" && <TimelineView {...viewProps} pageId={props.pageId} />}
      {drawerRow !== null && (
        <RecordDrawer
          row={drawerRow}
          columns={ready.columns}
          pages={props.pages}
          actions={actions}
          onClose={() => setDrawerRowId(null)}
        />
      )}
    </div>
  );
}
