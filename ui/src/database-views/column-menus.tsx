// The menus of the table header: a new column of a chosen type, and the editor of one column
// (name, type, options and their colours, sorting by it, deleting it).
import { useState } from "react";
import {
  AlignLeft,
  Calendar,
  CircleChevronDown,
  CircleDot,
  Hash,
  Link,
  SquareCheck,
  Tags,
  Trash2,
  Type,
} from "lucide-react";
import type { DbColumn, SelectOption } from "../lib/commands/database";
import { COLUMN_TYPES, CREATABLE_TYPES, has_options, unique_name } from "./columns";
import {
  column_options,
  new_option_color,
  normalize_color,
  OPTION_COLORS,
  panel_id,
} from "./options";
import { Popover, useAnchor } from "./popover";
import type { DatabaseActions } from "./use-database";

const ICONS: Record<string, typeof Type> = {
  title: Type,
  status: CircleDot,
  select: CircleChevronDown,
  multi_select: Tags,
  date: Calendar,
  checkbox: SquareCheck,
  number: Hash,
  url: Link,
  text: AlignLeft,
};

export function ColumnIcon({ colType }: { colType: string }) {
  const Icon = ICONS[colType] ?? AlignLeft;
  return <Icon size={13} className="nb-db-type-icon" aria-hidden="true" />;
}

interface NewColumnProps {
  anchor: HTMLElement;
  columns: readonly DbColumn[];
  actions: DatabaseActions;
  onClose: () => void;
}

export function NewColumnMenu({ anchor, columns, actions, onClose }: NewColumnProps) {
  const [name, setName] = useState("");
  const create = (colType: string, defaultName: string) => {
    void actions.create_column(name.trim() || unique_name(columns, defaultName), colType);
    onClose();
  };
  return (
    <Popover anchor={anchor} onClose={onClose} label="新建属性列">
      <div className="nb-db-menu">
        <div className="nb-db-menu-title">新建属性列</div>
        <input
          className="nb-input"
          autoFocus
          placeholder="属性名称（可选，留空自动命名）"
          value={name}
          onChange={(event) => setName(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === "Enter" && !event.nativeEvent.isComposing && name.trim() !== "") {
              create("text", "备注");
            }
          }}
        />
        {CREATABLE_TYPES.map((type) => (
          <button
            key={type.type}
            type="button"
            className="nb-db-menu-item"
            onClick={() => create(type.type, type.defaultName)}
          >
            <ColumnIcon colType={type.type} /> {type.label}
          </button>
        ))}
      </div>
    </Popover>
  );
}

function OptionLine({
  option,
  onChange,
  onDelete,
}: {
  option: SelectOption;
  onChange: (option: SelectOption) => void;
  onDelete: () => void;
}) {
  const swatches = useAnchor();
  const [label, setLabel] = useState(option.label);
  const color = normalize_color(option.color);
  return (
    <div className="nb-db-option-line">
      <button
        type="button"
        className={`nb-db-swatch nb-db-hued is-${color}`}
        title="选择颜色"
        onClick={(event) => swatches.toggle(event.currentTarget)}
      />
      <input
        className="nb-input"
        aria-label="选项名称"
        value={label}
        onChange={(event) => setLabel(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === "Enter" && !event.nativeEvent.isComposing) event.currentTarget.blur();
        }}
        onBlur={() => {
          const next = label.trim();
          if (next !== "" && next !== option.label) onChange({ ...option, label: next });
          else setLabel(option.label);
        }}
      />
      <button type="button" className="nb-db-icon-button" title="删除选项" onClick={onDelete}>
        <Trash2 size={12} />
      </button>
      {swatches.anchor !== null && (
        <Popover anchor={swatches.anchor} onClose={swatches.close} label="选项颜色">
          <div className="nb-db-swatches">
            {OPTION_COLORS.map((entry) => (
              <button
                key={entry.key}
                type="button"
                className={`nb-db-swatch nb-db-hued is-${entry.key} ${entry.key === color ? "is-active" : ""}`}
                title={entry.name}
                aria-label={entry.name}
                onClick={() => {
                  onChange({ ...option, color: entry.key });
                  swatches.close();
                }}
              />
            ))}
          </div>
        </Popover>
      )}
    </div>
  );
}

interface EditorProps {
  anchor: HTMLElement;
  column: DbColumn;
  actions: DatabaseActions;
  onSort: (direction: "asc" | "desc") => void;
  onClose: () => void;
}

export function ColumnEditor({ anchor, column, actions, onSort, onClose }: EditorProps) {
  const [name, setName] = useState(column.name);
  const [newOption, setNewOption] = useState("");
  const options = column_options(column);
  const save_name = () => {
    const next = name.trim();
    if (next === "") setName(column.name);
    else if (next !== column.name) actions.save_column({ ...column, name: next });
  };
  const set_options = (next: SelectOption[]) => actions.save_column({ ...column, options: next });
  const add_option = () => {
    const label = newOption.trim();
    if (label === "") return;
    const prefix = column.colType === "multi_select" ? "tag" : "opt";
    set_options([
      ...options,
      { id: panel_id(prefix), label, color: new_option_color(options.length) },
    ]);
    setNewOption("");
  };
  const isTitle = column.colType === "title";
  const close = () => {
    save_name();
    onClose();
  };
  return (
    <Popover anchor={anchor} onClose={close} label="编辑属性" className="nb-db-column-editor">
      <div className="nb-db-menu">
        <input
          className="nb-input"
          aria-label="属性名称"
          value={name}
          onChange={(event) => setName(event.target.value)}
          onBlur={save_name}
          onKeyDown={(event) => {
            if (event.key === "Enter" && !event.nativeEvent.isComposing) close();
          }}
        />
        {!isTitle && (
          <>
            <div className="nb-db-menu-title">属性类型</div>
            {CREATABLE_TYPES.map((type) => (
              <button
                key={type.type}
                type="button"
                className={`nb-db-menu-item ${type.type === column.colType ? "is-active" : ""}`}
                onClick={() => actions.change_type(column, type.type)}
              >
                <ColumnIcon colType={type.type} /> {type.label}
              </button>
            ))}
          </>
        )}
        {isTitle && (
          <div className="nb-db-menu-note">
            {COLUMN_TYPES.find((type) => type.type === "title")?.label}
          </div>
        )}
        {has_options(column.colType) && (
          <>
            <div className="nb-db-menu-title">选项配置</div>
            {options.map((option, index) => (
              <OptionLine
                key={option.id}
                option={option}
                onChange={(next) => set_options(options.map((o, i) => (i === index ? next : o)))}
                onDelete={() => set_options(options.filter((o) => o.id !== option.id))}
              />
            ))}
            <div className="nb-db-option-line">
              <input
                className="nb-input"
                placeholder="新增选项名称..."
                value={newOption}
                onChange={(event) => setNewOption(event.target.value)}
                onKeyDown={(event) => {
                  if (event.key === "Enter" && !event.nativeEvent.isComposing) add_option();
                }}
              />
              <button type="button" className="nb-btn" onClick={add_option}>
                添加
              </button>
            </div>
          </>
        )}
        <button type="button" className="nb-db-menu-item" onClick={() => onSort("asc")}>
          按此列升序排列
        </button>
        <button type="button" className="nb-db-menu-item" onClick={() => onSort("desc")}>
          按此列降序排列
        </button>
        {!isTitle && (
          <button
            type="button"
            className="nb-db-menu-item is-danger"
            onClick={() => {
              onClose();
              actions.delete_column(column.id);
            }}
          >
            <Trash2 size={13} /> 删除属性列
          </button>
        )}
      </div>
    </Popover>
  );
}
