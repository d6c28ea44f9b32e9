// One editor per column type, shared by the table ("table") and the record drawer ("drawer").
// Keystrokes are sent as they come (the panel waits 240 ms before saving); leaving a field or
// Enter makes the edit final. Every value is shown as text, whatever JSON it holds.
import { memo, useRef, useState, type ReactNode } from "react";
import { ExternalLink } from "lucide-react";
import { open_url_or_window } from "../lib/external-link";
import {
  cell_text,
  display_date,
  is_checked,
  link_target,
  NUMBER_INPUT,
  parse_number,
  read_date,
} from "./cells";
import type { CellProps } from "./cell-props";
import { add_days, today_text } from "./dates";
import { OptionCell } from "./option-editors";
import { Popover, useAnchor } from "./popover";

interface FieldProps {
  value: string;
  onEdit: (text: string, final: boolean) => void;
  className?: string;
  placeholder?: string;
  label: string;
  /** Refuses text as it is typed (the number field). */
  accept?: (text: string) => boolean;
}

/**
 * A text field over a stored value: nothing is sent while an input method composes, and the
 * stored value shows again whenever it changes unless the field has focus.
 */
export function CellField({ value, onEdit, className, placeholder, label, accept }: FieldProps) {
  const [draft, setDraft] = useState(value);
  const [focused, setFocused] = useState(false);
  const [shownFor, setShownFor] = useState(value);
  // Leaving a field that was not changed saves nothing.
  const edited = useRef(false);
  if (!focused && shownFor !== value) {
    setShownFor(value);
    setDraft(value);
  }
  return (
    <input
      className={`nb-db-field ${className ?? ""}`}
      value={draft}
      placeholder={placeholder}
      aria-label={label}
      spellCheck={false}
      onFocus={() => {
        setFocused(true);
        edited.current = false;
      }}
      onChange={(event) => {
        const text = event.target.value;
        if (accept !== undefined && !accept(text)) return;
        setDraft(text);
        edited.current = true;
        if (!(event.nativeEvent as InputEvent).isComposing) onEdit(text, false);
      }}
      onCompositionEnd={(event) => onEdit(event.currentTarget.value, false)}
      onKeyDown={(event) => {
        if (event.key === "Enter" && !event.nativeEvent.isComposing) event.currentTarget.blur();
      }}
      onBlur={(event) => {
        setFocused(false);
        setShownFor(value);
        if (edited.current) onEdit(event.currentTarget.value, true);
        edited.current = false;
      }}
    />
  );
}

function DateCell({ value, variant, onEdit }: CellProps) {
  const popover = useAnchor();
  const date = read_date(value);
  const today = today_text();
  const choose = (next: string | null) => {
    onEdit(next, true);
    popover.close();
  };
  const empty = cell_text(value).trim() === "";
  return (
    <>
      <button
        type="button"
        className="nb-db-date"
        onClick={(event) => popover.toggle(event.currentTarget)}
      >
        {empty ? (
          variant === "drawer" ? (
            <span className="nb-db-placeholder">选择日期</span>
          ) : (
            ""
          )
        ) : (
          display_date(value)
        )}
      </button>
      {popover.anchor !== null && (
        <Popover anchor={popover.anchor} onClose={popover.close} label="选择日期">
          <div className="nb-db-menu nb-db-date-menu">
            <div className="nb-db-menu-title">选择日期</div>
            <input
              type="date"
              className="nb-input"
              aria-label="选择日期"
              value={date ?? ""}
              onChange={(event) => choose(event.target.value === "" ? null : event.target.value)}
            />
            <div className="nb-db-row-buttons">
              <button type="button" className="nb-btn" onClick={() => choose(today)}>
                今天
              </button>
              <button type="button" className="nb-btn" onClick={() => choose(add_days(today, 1))}>
                明天
              </button>
              <button type="button" className="nb-btn" onClick={() => choose(add_days(today, 7))}>
                下周
              </button>
              {!empty && (
                <button type="button" className="nb-btn" onClick={() => choose(null)}>
                  清除
                </button>
              )}
            </div>
          </div>
        </Popover>
      )}
    </>
  );
}

function NumberCell({ value, variant, onEdit, column }: CellProps) {
  const send = (text: string, final: boolean) => {
    if (text.trim() === "") onEdit(null, final);
    else {
      const number = parse_number(text);
      if (number !== null) onEdit(number, final);
    }
  };
  return (
    <CellField
      value={cell_text(value)}
      className="is-number"
      label={column.name}
      placeholder={variant === "drawer" ? "空" : undefined}
      accept={(text) => NUMBER_INPUT.test(text)}
      onEdit={send}
    />
  );
}

function UrlCell({ value, variant, onEdit, column }: CellProps) {
  const text = cell_text(value);
  const target = link_target(text);
  return (
    <span className="nb-db-url">
      <CellField
        value={text}
        label={column.name}
        placeholder={variant === "drawer" ? "添加链接" : undefined}
        onEdit={(next, final) => {
          if (final) onEdit(next.trim(), true);
        }}
      />
      {target !== null && (
        <button
          type="button"
          className="nb-db-icon-button"
          title={`打开外部链接: ${text.trim()}`}
          onClick={() => void open_url_or_window(target)}
        >
          <ExternalLink size={13} />
        </button>
      )}
    </span>
  );
}

/** Column types edited in a plain text field. */
export const is_text_field = (colType: string) =>
  !["checkbox", "status", "select", "multi_select", "date"].includes(colType);

export const CellEditor = memo(function CellEditor(props: CellProps): ReactNode {
  const { column, value, variant, onEdit } = props;
  switch (column.colType) {
    case "checkbox":
      return (
        <input
          type="checkbox"
          className="nb-db-checkbox"
          aria-label={column.name}
          checked={is_checked(value)}
          onChange={(event) => onEdit(event.target.checked, true)}
        />
      );
    case "status":
    case "select":
    case "multi_select":
      return <OptionCell {...props} />;
    case "date":
      return <DateCell {...props} />;
    case "number":
      return <NumberCell {...props} />;
    case "url":
      return <UrlCell {...props} />;
    default:
      return (
        <CellField
          value={cell_text(value)}
          label={column.name}
          placeholder={variant === "drawer" ? "空" : undefined}
          onEdit={onEdit}
        />
      );
  }
});
