// The theme picker of the topbar: the four modes, and the theme plugins when there are any.
// Hovering a mode or a theme previews it; clicking picks it.
import { IconButton } from "../../components/icon-button";
import { useRef, useState } from "react";
import { useDismiss } from "../../components/use-press-outside";
import { THEME_MODES } from "../preferences";
import { theme_plugins, type ThemeControl } from "../use-theme";

const MODE_ICONS: Record<string, string> = { light: "☀", dark: "☾", sepia: "❦", system: "◐" };

interface ThemePickerProps {
  control: ThemeControl;
  /** Opens the settings at the theme workshop. */
  onOpenThemes: () => void;
}

export function ThemePicker({ control, onOpenThemes }: ThemePickerProps) {
  const [open, setOpen] = useState(false);
  const rootRef = useRef<HTMLDivElement>(null);
  const { preference, activePlugin, styleState, setPreview } = control;
  const plugins = theme_plugins(styleState);
  const modeLabel = THEME_MODES.find((mode) => mode.id === preference)?.label ?? "";
  const close = () => {
    setOpen(false);
    setPreview(null);
  };

  useDismiss(rootRef, open, close);

  return (
    <div className="nb-themepick" ref={rootRef}>
      <IconButton
        label={`外观主题：${activePlugin?.name ?? modeLabel}`}
        aria-expanded={open}
        onClick={() => (open ? close() : setOpen(true))}
      >
        {MODE_ICONS[preference] ?? "☀"}
      </IconButton>
      {open && (
        <div
          className="nb-themepick-popover"
          role="dialog"
          aria-label="外观主题"
          onMouseLeave={() => setPreview(null)}
        >
          <div className="nb-themepick-label">外观</div>
          <div role="radiogroup" aria-label="外观">
            {THEME_MODES.map((mode) => (
              <button
                key={mode.id}
                type="button"
                role="radio"
                aria-checked={activePlugin === null && preference === mode.id}
                className={`nb-themepick-mode ${activePlugin === null && preference === mode.id ? "is-active" : ""}`}
                onMouseEnter={() => mode.id !== "system" && setPreview({ mode: mode.id })}
                onFocus={() => mode.id !== "system" && setPreview({ mode: mode.id })}
                onClick={() => {
                  control.pick_mode(mode.id);
                  setOpen(false);
                }}
              >
                {MODE_ICONS[mode.id]} {mode.label}
              </button>
            ))}
          </div>
          {plugins.length > 0 && (
            <>
              <div className="nb-themepick-label">主题</div>
              {plugins.map((plugin) => (
                <button
                  key={plugin.id}
                  type="button"
                  className={`nb-themepick-card ${activePlugin?.id === plugin.id ? "is-active" : ""}`}
                  onMouseEnter={() => setPreview({ plugin })}
                  onFocus={() => setPreview({ plugin })}
                  onClick={() => {
                    control.pick_plugin(plugin);
                    setOpen(false);
                  }}
                >
                  {plugin.name ?? plugin.id}
                </button>
              ))}
            </>
          )}
          <button
            type="button"
            className="nb-themepick-more"
            onClick={() => {
              close();
              onOpenThemes();
            }}
          >
            主题工坊与样式插件…
          </button>
        </div>
      )}
    </div>
  );
}
