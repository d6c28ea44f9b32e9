// The toolbar over a text selection in a rich-text block: formats, the link form and the
// writing assistant. Its buttons act on mouse-down so the selection stays where it is.
import { useCallback, useEffect, useState, type MouseEvent } from "react";
import { display_combination } from "../../lib/shortcuts/combination";
import type { Keymap } from "../../lib/shortcuts/types";
import { AssistantPanel } from "./assistant-panel";
import { select_range } from "./caret";
import { run_format_action } from "./format-keys";
import { LinkForm } from "./link-form";
import { toolbar_position, toolbar_target, type ToolbarTarget } from "./toolbar-state";
import { useAiAvailable } from "./use-ai-available";
import "./inline.css";

interface FormatButton {
  action: string;
  label: string;
  glyph: string;
  active: (target: ToolbarTarget) => boolean;
}

const FORMAT_BUTTONS: readonly FormatButton[] = [
  { action: "format.bold", label: "加粗", glyph: "B", active: (t) => t.active.bold },
  { action: "format.italic", label: "斜体", glyph: "I", active: (t) => t.active.italic },
  { action: "format.underline", label: "下划线", glyph: "U", active: (t) => t.active.underline },
  { action: "format.strike", label: "删除线", glyph: "S", active: (t) => t.active.strike },
  { action: "format.code", label: "行内代码", glyph: "</>", active: (t) => t.active.code },
  { action: "format.highlight", label: "背景高亮", glyph: "H", active: (t) => t.active.highlight },
];

const CHORD_TITLED = new Set(["format.bold", "format.italic", "format.underline", "format.strike"]);

type Panel = "buttons" | "link" | "assistant";

export interface InlineToolbarProps {
  /** The editor's block canvas; only selections inside its rich-text editables count. */
  root: HTMLElement | null;
  /** The toolbar closes when the page changes. */
  pageId: string;
  keymap?: Keymap;
}

export function InlineToolbar({ root, pageId, keymap }: InlineToolbarProps) {
  const [target, setTarget] = useState<ToolbarTarget | null>(null);
  const [panel, setPanel] = useState<Panel>("buttons");
  const assistant = useAiAvailable();

  const evaluate = useCallback(() => {
    setTarget(root === null ? null : toolbar_target(root));
  }, [root]);

  const close = useCallback(() => {
    setPanel("buttons");
    setTarget(null);
  }, []);

  const [shownPage, setShownPage] = useState(pageId);
  if (shownPage !== pageId) {
    setShownPage(pageId);
    close();
  }

  useEffect(() => {
    if (panel !== "buttons") return;
    document.addEventListener("selectionchange", evaluate);
    return () => document.removeEventListener("selectionchange", evaluate);
  }, [panel, evaluate]);

  const shown = target !== null;
  useEffect(() => {
    if (!shown || panel !== "buttons") return;
    window.addEventListener("scroll", evaluate, true);
    return () => window.removeEventListener("scroll", evaluate, true);
  }, [shown, panel, evaluate]);

  if (target === null) return null;
  const { left, top } = toolbar_position(target.rect, window.innerWidth);

  const press = (event: MouseEvent, act: () => void) => {
    event.preventDefault();
    act();
  };
  const format = (action: string) => {
    target.editable.focus();
    select_range(target.range);
    run_format_action(target.editable, action);
    evaluate();
  };
  const title = (button: FormatButton) => {
    const chord = keymap?.[button.action] ?? "";
    return CHORD_TITLED.has(button.action) && chord !== ""
      ? `${button.label} (${display_combination(chord)})`
      : button.label;
  };
  const link_label =
    target.active.link === null ? "添加超链接" : `编辑链接 (${target.active.link})`;

  return (
    <div
      className="nb-editor-inline-toolbar"
      role="toolbar"
      aria-label="行内富文本格式工具栏"
      style={{ left, top }}
    >
      {panel === "buttons" && (
        <>
          {FORMAT_BUTTONS.map((button) => (
            <button
              key={button.action}
              type="button"
              className={`nb-inline-toolbar-button${button.active(target) ? " is-active" : ""}`}
              title={title(button)}
              aria-label={button.label}
              aria-pressed={button.active(target)}
              onMouseDown={(event) => press(event, () => format(button.action))}
            >
              {button.glyph}
            </button>
          ))}
          <button
            type="button"
            className={`nb-inline-toolbar-button${target.active.link === null ? "" : " is-active"}`}
            title={link_label}
            aria-label={link_label}
            onMouseDown={(event) => press(event, () => setPanel("link"))}
          >
            🔗
          </button>
          {assistant && (
            <button
              type="button"
              className="nb-inline-toolbar-button"
              title="AI 写作助手：续写、润色、总结、翻译"
              aria-label="AI 写作助手：续写、润色、总结、翻译"
              onMouseDown={(event) => press(event, () => setPanel("assistant"))}
            >
              ✨
            </button>
          )}
        </>
      )}
      {panel === "link" && (
        <LinkForm
          editable={target.editable}
          range={target.range}
          current={target.active.link}
          onDone={() => {
            setPanel("buttons");
            evaluate();
          }}
          onCancel={() => {
            setPanel("buttons");
            target.editable.focus();
            select_range(target.range);
          }}
        />
      )}
      {panel === "assistant" && (
        <AssistantPanel editable={target.editable} range={target.range} onClose={close} />
      )}
    </div>
  );
}
