// The reminder picker of to-dos: presets, date and time fields and clearing. The fields are plain
// text the picker reads itself: WebKitGTK's datetime-local takes no keys. It floats beside its
// anchor and closes on Escape or a mouse-down outside.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { useLatest } from "../../../components/use-latest";
import { due_from_fields, due_presets, format_due, initial_due_fields } from "./due-time";
import { floating_position } from "./floating-position";

interface DueDatePickerProps {
  /** The stored due time, if any. */
  value: string | undefined;
  /** The element the picker floats beside; it does not count as outside. */
  anchor: HTMLElement;
  align?: "left" | "right";
  /** A new "YYYY-MM-DDTHH:mm" value, or null to clear it. */
  onChange: (value: string | null) => void;
  onClose: () => void;
}

function usePlacement(anchor: HTMLElement, align: "left" | "right") {
  const panel = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const element = panel.current;
    if (element === null) return;
    const place = () => {
      const { left, top } = floating_position(
        anchor.getBoundingClientRect(),
        { width: element.offsetWidth, height: element.offsetHeight },
        { width: window.innerWidth, height: window.innerHeight },
        align,
      );
      Object.assign(element.style, { left: `${left}px`, top: `${top}px` });
    };
    place();
    window.addEventListener("resize", place);
    window.addEventListener("scroll", place, true);
    return () => {
      window.removeEventListener("resize", place);
      window.removeEventListener("scroll", place, true);
    };
  }, [anchor, align]);
  return panel;
}

export function DueDatePicker({
  value,
  anchor,
  align = "left",
  onChange,
  onClose,
}: DueDatePickerProps) {
  const [now] = useState(() => new Date());
  const [fields, setFields] = useState(() => initial_due_fields(value, now));
  const [invalid, setInvalid] = useState(false);
  const panel = usePlacement(anchor, align);
  const close = useLatest(onClose);

  useEffect(() => {
    const on_down = (event: MouseEvent) => {
      const target = event.target as Node;
      if (panel.current?.contains(target) || anchor.contains(target)) return;
      close.current();
    };
    const on_key = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || event.defaultPrevented) return;
      event.preventDefault();
      close.current();
    };
    document.addEventListener("mousedown", on_down, true);
    window.addEventListener("keydown", on_key, true);
    return () => {
      document.removeEventListener("mousedown", on_down, true);
      window.removeEventListener("keydown", on_key, true);
    };
  }, [anchor, panel, close]);

  const choose = (next: string | null) => {
    onChange(next);
    onClose();
  };
  const set_field = () => {
    const due = due_from_fields(fields.date, fields.time);
    if (due === null) setInvalid(true);
    else choose(format_due(due));
  };
  const field = (part: "date" | "time", label: string, placeholder: string) => (
    <input
      type="text"
      className={`nb-due-picker-${part}`}
      aria-label={label}
      aria-invalid={invalid}
      placeholder={placeholder}
      inputMode="numeric"
      value={fields[part]}
      onChange={(event) => {
        const text = event.currentTarget.value;
        setFields((current) => ({ ...current, [part]: text }));
        setInvalid(false);
      }}
      onKeyDown={(event) => {
        if (event.key !== "Enter") return;
        event.preventDefault();
        set_field();
      }}
    />
  );

  return createPortal(
    <div ref={panel} className="nb-due-picker" role="dialog" aria-label="设置提醒时间">
      <div className="nb-due-picker-presets">
        {due_presets(now).map((preset) => (
          <button key={preset.label} type="button" onClick={() => choose(preset.value)}>
            {preset.label}
          </button>
        ))}
      </div>
      <div className="nb-due-picker-custom">
        {field("date", "提醒日期", "YYYY-MM-DD")}
        {field("time", "提醒时间", "HH:mm")}
        <button type="button" onClick={set_field}>
          设定
        </button>
      </div>
      {value !== undefined && value !== "" && (
        <button type="button" className="nb-due-picker-clear" onClick={() => choose(null)}>
          清除提醒
        </button>
      )}
    </div>,
    document.body,
  );
}
