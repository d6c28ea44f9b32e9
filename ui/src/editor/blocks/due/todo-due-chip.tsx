// The reminder chip of a to-do: the due time relative to today, opening the picker on click.
import { AlarmClock } from "lucide-react";
import { useState } from "react";
import { tooltip_unless_open } from "../../../components/icon-button";
import { LineIcon } from "../../../components/page-icon";
import { is_english } from "../../../lib/i18n";
import { DueDatePicker } from "./due-date-picker";
import { due_text, is_overdue } from "./due-time";

interface TodoDueChipProps {
  dueAt: string | undefined;
  checked: boolean;
  readOnly?: boolean;
  align?: "left" | "right";
  /** A new due time, or null when it is cleared. */
  onChange: (value: string | null) => void;
}

export function TodoDueChip({
  dueAt,
  checked,
  readOnly = false,
  align = "left",
  onChange,
}: TodoDueChipProps) {
  const [anchor, setAnchor] = useState<HTMLButtonElement | null>(null);
  const [open, setOpen] = useState(false);
  const due = dueAt ?? "";
  if (readOnly && due === "") return null;

  const now = new Date();
  const text = due === "" ? "" : due_text(due, now, is_english());
  const classes = ["nb-todo-due"];
  if (due !== "") classes.push("has-due");
  if (due !== "" && is_overdue(due, checked, now)) classes.push("is-overdue");
  if (checked) classes.push("is-done");

  return (
    <>
      <button
        ref={setAnchor}
        type="button"
        className={classes.join(" ")}
        title={tooltip_unless_open(due === "" ? "设置提醒时间" : "修改提醒时间", open)}
        aria-label={due === "" ? undefined : `提醒时间 ${text}，点击修改`}
        aria-expanded={open}
        disabled={readOnly}
        // The caret stays in the to-do's text.
        onMouseDown={(event) => event.preventDefault()}
        onClick={() => setOpen((shown) => !shown)}
      >
        <LineIcon icon={AlarmClock} size={13} />
        {text !== "" && <span className="nb-todo-due-text">{text}</span>}
      </button>
      {open && anchor !== null && (
        <DueDatePicker
          value={dueAt}
          anchor={anchor}
          align={align}
          onChange={onChange}
          onClose={() => setOpen(false)}
        />
      )}
    </>
  );
}
