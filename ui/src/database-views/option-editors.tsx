// Status, select and multi-select cells: pills, and a list to choose, search or create options.
import { useState } from "react";
import { X } from "lucide-react";
import type { DbColumn, SelectOption } from "../lib/commands/database";
import type { CellProps } from "./cell-props";
import {
  column_options,
  new_option_color,
  normalize_color,
  resolve_option,
  resolve_options,
} from "./options";
import { Popover, useAnchor } from "./popover";

export function OptionPill({
  option,
  dot = false,
  children,
}: {
  option: Pick<SelectOption, "label" | "color">;
  dot?: boolean;
  children?: React.ReactNode;
}) {
  return (
    <span className={`nb-db-pill nb-db-hued is-${normalize_color(option.color)}`}>
      {dot && <span className="nb-db-pill-dot" />}
      <span className="nb-db-pill-label" data-i18n-skip="">
        {option.label}
      </span>
      {children}
    </span>
  );
}

/** The options a status, select or multi-select cell holds, loose values included. */
export function chosen_options(column: DbColumn, value: unknown): SelectOption[] {
  const options = column_options(column);
  if (column.colType === "multi_select") return resolve_options(options, value, true);
  const option = resolve_option(options, value, true);
  return option === null ? [] : [option];
}

export function OptionCell({ column, value, variant, actions, onEdit }: CellProps) {
  const popover = useAnchor();
  const [query, setQuery] = useState("");
  const multi = column.colType === "multi_select";
  const options = column_options(column);
  const chosen = chosen_options(column, value);
  const wanted = query.trim().toLowerCase();
  const shown = options.filter((option) => option.label.toLowerCase().includes(wanted));
  const exact = options.some((option) => option.label.toLowerCase() === wanted);
  const reference = (option: SelectOption) => actions.reference(column, option);

  const toggle = (option: SelectOption) => {
    const ids = new Set(chosen.map((item) => item.id));
    const kept = chosen.filter((item) => item.id !== option.id);
    const next = ids.has(option.id) ? kept : [...chosen, option];
    onEdit(
      next.map((item) => (options.includes(item) ? reference(item) : item.label)),
      true,
    );
  };
  const choose = (option: SelectOption) => {
    if (multi) {
      toggle(option);
      setQuery("");
    } else {
      onEdit(reference(option), true);
      popover.close();
    }
  };
  const create = () => {
    const label = query.trim();
    if (label === "") return;
    const option = actions.add_option(column, label, multi ? "tag" : "opt");
    const form = actions.reference(column, option);
    if (multi) {
      onEdit(
        [...chosen.map((item) => (options.includes(item) ? reference(item) : item.label)), form],
        true,
      );
      setQuery("");
    } else {
      onEdit(form, true);
      popover.close();
    }
  };
  const remove = (option: SelectOption) => {
    onEdit(
      chosen
        .filter((item) => item.id !== option.id)
        .map((item) => (options.includes(item) ? reference(item) : item.label)),
      true,
    );
  };

  const placeholder = multi ? "添加标签..." : "选择选项...";
  return (
    <>
      <div
        className="nb-db-option-cell"
        role="button"
        tabIndex={0}
        onClick={(event) => popover.toggle(event.currentTarget)}
        onKeyDown={(event) => {
          if (event.key === "Enter") popover.toggle(event.currentTarget);
        }}
      >
        {chosen.map((option) => (
          <OptionPill key={option.id} option={option} dot={column.colType === "status"}>
            {multi && (
              <button
                type="button"
                className="nb-db-pill-remove"
                title={`移除 ${option.label}`}
                onClick={(event) => {
                  event.stopPropagation();
                  remove(option);
                }}
              >
                <X size={10} />
              </button>
            )}
          </OptionPill>
        ))}
        {chosen.length === 0 && variant === "drawer" && (
          <span className="nb-db-placeholder">{placeholder}</span>
        )}
      </div>
      {popover.anchor !== null && (
        <Popover anchor={popover.anchor} onClose={popover.close} label={column.name}>
          <div className="nb-db-menu nb-db-option-menu">
            <input
              className="nb-input"
              autoFocus
              placeholder={multi ? "搜索或新建标签..." : "搜索或新建选项..."}
              value={query}
              onChange={(event) => setQuery(event.target.value)}
              onKeyDown={(event) => {
                if (event.key !== "Enter" || event.nativeEvent.isComposing) return;
                event.preventDefault();
                if (exact && shown[0] !== undefined) choose(shown[0]);
                else create();
              }}
            />
            <div className="nb-db-menu-list" role="listbox">
              {shown.map((option) => (
                <button
                  key={option.id}
                  type="button"
                  role="option"
                  aria-selected={chosen.some((item) => item.id === option.id)}
                  className="nb-db-menu-item"
                  onClick={() => choose(option)}
                >
                  <OptionPill option={option} dot={column.colType === "status"} />
                </button>
              ))}
            </div>
            {wanted !== "" && !exact && (
              <button type="button" className="nb-db-menu-item" onClick={create}>
                {multi ? "新建标签" : "创建"}{" "}
                <OptionPill
                  option={{ label: query.trim(), color: new_option_color(options.length) }}
                />
              </button>
            )}
            {!multi && (
              <button
                type="button"
                className="nb-db-menu-item is-muted"
                onClick={() => {
                  onEdit("", true);
                  popover.close();
                }}
              >
                清除选择
              </button>
            )}
          </div>
        </Popover>
      )}
    </>
  );
}
