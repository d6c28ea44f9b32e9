// The icon button of a callout and its popover of icons to pick from.
import { useEffect, useRef, useState } from "react";

const CALLOUT_ICONS = [
  "💡",
  "📌",
  "🚀",
  "⚠️",
  "✅",
  "🔥",
  "📝",
  "🎯",
  "💬",
  "🔍",
  "✨",
  "🧭",
  "🧠",
  "🛠️",
  "📅",
  "📎",
  "📣",
  "🌟",
];

interface CalloutIconProps {
  icon: string;
  readOnly: boolean;
  onPick: (icon: string) => void;
}

export function CalloutIcon({ icon, readOnly, onPick }: CalloutIconProps) {
  const [open, setOpen] = useState(false);
  const ref = useRef<HTMLSpanElement>(null);

  useEffect(() => {
    if (!open) return;
    const close = (event: MouseEvent) => {
      if (!(event.target instanceof Node) || !ref.current?.contains(event.target)) setOpen(false);
    };
    document.addEventListener("mousedown", close);
    return () => document.removeEventListener("mousedown", close);
  }, [open]);

  return (
    <span className="nb-editor-callout-icon-wrap" ref={ref}>
      <button
        type="button"
        className="nb-editor-callout-icon"
        title="点击更换提示图标"
        disabled={readOnly}
        onClick={() => setOpen((current) => !current)}
      >
        {icon}
      </button>
      {open && (
        <div className="nb-editor-callout-popover" role="dialog" aria-label="选择提示框图标">
          <div className="nb-editor-callout-popover-title">选择提示框图标</div>
          <div className="nb-editor-callout-popover-grid">
            {CALLOUT_ICONS.map((choice) => (
              <button
                key={choice}
                type="button"
                className={choice === icon ? "is-current" : ""}
                onClick={() => {
                  onPick(choice);
                  setOpen(false);
                }}
              >
                {choice}
              </button>
            ))}
          </div>
        </div>
      )}
    </span>
  );
}
