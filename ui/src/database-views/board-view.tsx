// The board: one lane per option of the group column, "未分组" for the rest; cards move between
// lanes by dragging. Each lane keeps only the cards near its visible part in the document.
import { memo, useRef, useState } from "react";
import { FileText, GripVertical, Plus } from "lucide-react";
import type { DbColumn, DbRow, SelectOption } from "../lib/commands/database";
import { board_column } from "./columns";
import { column_options, resolve_option } from "./options";
import { OptionPill } from "./option-editors";
import { useItemWindow } from "./row-window";
import { linked_page, row_title, type DatabaseActions } from "./use-database";
import { Badges, CardButtons, NeedsColumn, type ViewProps } from "./view-parts";

const CARD_PX = 104;
const DRAG_TYPE = "text/plain";

interface CardProps {
  row: DbRow;
  columns: readonly DbColumn[];
  group: DbColumn;
  linked: boolean;
  actions: DatabaseActions;
  onOpenDrawer: (rowId: string) => void;
  onDragging: (dragging: boolean) => void;
}

const BoardCard = memo(function BoardCard({
  row,
  columns,
  group,
  linked,
  actions,
  onOpenDrawer,
  onDragging,
}: CardProps) {
  const title = row_title(columns, row);
  return (
    <div
      className="nb-db-card"
      draggable
      data-row-id={row.id}
      style={{ height: CARD_PX - 8 }}
      onDragStart={(event) => {
        event.dataTransfer.setData(DRAG_TYPE, row.id);
        event.dataTransfer.effectAllowed = "move";
        onDragging(true);
      }}
      onDragEnd={() => onDragging(false)}
      onClick={() => onOpenDrawer(row.id)}
    >
      <div className="nb-db-card-head">
        <GripVertical size={12} className="nb-db-grip" />
        {linked && <FileText size={12} className="nb-db-linked-mark" />}
        <span className="nb-db-card-title">{title || "未命名"}</span>
        <CardButtons
          rowId={row.id}
          actions={actions}
          openTitle="打开关联 Vorpen 页面"
          deleteTitle="删除记录"
        />
      </div>
      <Badges columns={columns} row={row} actions={actions} skip={group.id} />
    </div>
  );
});

interface LaneProps {
  option: SelectOption | null;
  rows: readonly DbRow[];
  props: ViewProps;
  group: DbColumn;
  onDragging: (dragging: boolean) => void;
  onCreateInDrawer: (cells: Record<string, unknown>) => void;
}

function Lane({ option, rows, props, group, onDragging, onCreateInDrawer }: LaneProps) {
  const { actions } = props;
  const box = useRef<HTMLDivElement>(null);
  const range = useItemWindow(box, rows.length, CARD_PX, 0, 4);
  const [over, setOver] = useState(false);
  const label = option?.label ?? "未分组";
  const cells = (): Record<string, unknown> => ({
    [group.id]: option === null ? "" : actions.reference(group, option),
  });
  return (
    <section
      className={`nb-db-lane ${over ? "is-over" : ""}`}
      aria-label={label}
      onDragOver={(event) => {
        event.preventDefault();
        setOver(true);
      }}
      onDragLeave={() => setOver(false)}
      onDrop={(event) => {
        event.preventDefault();
        setOver(false);
        // The dragged card may unmount on the way, so its own drag end is not awaited.
        onDragging(false);
        const rowId = event.dataTransfer.getData(DRAG_TYPE);
        if (rowId !== "") actions.edit_cell(rowId, group.id, cells()[group.id], true);
      }}
    >
      <header className="nb-db-lane-head">
        <OptionPill option={option ?? { label, color: "gray" }} dot={group.colType === "status"} />
        <span className="nb-db-lane-count">{rows.length}</span>
        <button
          type="button"
          className="nb-db-icon-button"
          title={`在「${label}」中新建记录`}
          onClick={() => onCreateInDrawer(cells())}
        >
          <Plus size={13} />
        </button>
      </header>
      <div className="nb-db-lane-cards" ref={box}>
        <div style={{ height: range.start * CARD_PX }} />
        {rows.slice(range.start, range.end).map((row) => (
          <BoardCard
            key={row.id}
            row={row}
            columns={props.data.columns}
            group={group}
            linked={linked_page(props.pages, row) !== null}
            actions={actions}
            onOpenDrawer={props.onOpenDrawer}
            onDragging={onDragging}
          />
        ))}
        <div style={{ height: (rows.length - range.end) * CARD_PX }} />
      </div>
      <button
        type="button"
        className="nb-db-lane-new"
        onClick={() => void actions.create_row(cells())}
      >
        <Plus size={12} /> 新建
      </button>
    </section>
  );
}

function NewLane({ onAdd }: { onAdd: (label: string) => void }) {
  const [editing, setEditing] = useState(false);
  const [name, setName] = useState("");
  const finish = (keep: boolean) => {
    if (keep && name.trim() !== "") onAdd(name.trim());
    setName("");
    setEditing(false);
  };
  if (!editing) {
    return (
      <button type="button" className="nb-db-lane-add" onClick={() => setEditing(true)}>
        <Plus size={13} /> 新建分组
      </button>
    );
  }
  return (
    <input
      className="nb-input nb-db-lane-add"
      autoFocus
      placeholder="输入新分组名称..."
      value={name}
      onChange={(event) => setName(event.target.value)}
      onKeyDown={(event) => {
        if (event.nativeEvent.isComposing) return;
        if (event.key === "Enter") finish(true);
        else if (event.key === "Escape") finish(false);
      }}
      onBlur={() => finish(true)}
    />
  );
}

export function BoardView(
  props: ViewProps & { onCreateInDrawer: (cells: Record<string, unknown>) => void },
) {
  const { data, rows, actions } = props;
  const [dragging, setDragging] = useState(false);
  const group = board_column(data.columns, data.groupByColId);
  if (group === null) {
    return (
      <NeedsColumn
        lines={[
          "看板视图需要「状态」或「单选」属性列",
          "自动创建一个带有「待开始 / 进行中 / 已完成」选项的状态列，即可启用拖拽看板。",
        ]}
        button="创建「状态」属性列"
        onCreate={() => void actions.create_view_column("status")}
      />
    );
  }
  const options = column_options(group);
  const lanes = new Map<string, DbRow[]>(options.map((option) => [option.id, []]));
  const loose: DbRow[] = [];
  for (const row of rows) {
    const option = resolve_option(options, row.cells[group.id], false);
    (option === null ? loose : lanes.get(option.id)!).push(row);
  }
  return (
    <div className="nb-db-board">
      {options.map((option) => (
        <Lane
          key={option.id}
          option={option}
          rows={lanes.get(option.id)!}
          props={props}
          group={group}
          onDragging={setDragging}
          onCreateInDrawer={props.onCreateInDrawer}
        />
      ))}
      {(loose.length > 0 || options.length === 0 || dragging) && (
        <Lane
          option={null}
          rows={loose}
          props={props}
          group={group}
          onDragging={setDragging}
          onCreateInDrawer={props.onCreateInDrawer}
        />
      )}
      <NewLane onAdd={(label) => actions.add_option(group, label, "opt")} />
    </div>
  );
}
