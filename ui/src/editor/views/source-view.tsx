// The page as Markdown in a text area, with line numbers, indenting and the formatting chords as
// Markdown marks. Every change goes out as the whole text.
import {
  useCallback,
  useLayoutEffect,
  useRef,
  useState,
  type KeyboardEvent,
  type MutableRefObject,
} from "react";
import { binding_matches, type KeyInput } from "../../lib/shortcuts/combination";
import type { Keymap } from "../../lib/shortcuts/types";
import { CodeLineGutter } from "../blocks/code-line-gutter";
import { is_composing } from "../inline";
import type { EditorPreferences } from "../model/preferences";
import { clamp_tab_size, insert_indent } from "../model/text-indent";
import {
  indent_lines,
  link_selection,
  SOURCE_MARKS,
  toggle_marks,
  type TextEdit,
} from "./source-editing";
import "./views.css";

const SOURCE_PLACEHOLDER =
  "# 输入 Markdown 源码（支持标题、GFM 富文本表格、Mermaid 图表、$$ 数学公式、代码块与 [[双链]]）…";

const HINT_ACTIONS: readonly (readonly [string, string])[] = [
  ["editor.toggleSource", "切换所见即所得"],
  ["format.bold", "加粗"],
  ["format.italic", "斜体"],
  ["format.strike", "删除线"],
  ["format.code", "代码"],
];

const MIN_SOURCE_HEIGHT = 460;

export function source_hint(keymap: Keymap): string {
  return HINT_ACTIONS.flatMap(([id, words]) => {
    const chord = keymap[id]?.trim() ?? "";
    return chord === "" ? [] : [`${chord} ${words}`];
  }).join(" · ");
}

/** The edit a key makes in the source, or null when the key is not the source's own. */
export function source_key_edit(
  event: KeyInput,
  edit: TextEdit,
  keymap: Keymap,
  tabSize: number,
): TextEdit | null {
  const selected = edit.selectionStart !== edit.selectionEnd;
  if (event.key === "Tab" && !event.ctrlKey && !event.metaKey && !event.altKey) {
    if (!selected && !event.shiftKey) return insert_indent(edit, tabSize);
    return indent_lines(edit, tabSize, event.shiftKey);
  }
  const markId = Object.keys(SOURCE_MARKS).find((id) => binding_matches(event, keymap[id]));
  const marks = markId === undefined ? undefined : SOURCE_MARKS[markId];
  if (marks !== undefined) return toggle_marks(edit, marks);
  const linkChord =
    (event.ctrlKey || event.metaKey) && !event.shiftKey && !event.altKey && event.code === "KeyK";
  return linkChord && selected ? link_selection(edit) : null;
}

interface SourceViewProps {
  mode: "source" | "split";
  text: string;
  preferences: EditorPreferences;
  keymap: Keymap;
  /** Shared with the find bar and the outline, which select text in the area. */
  textareaRef: MutableRefObject<HTMLTextAreaElement | null>;
  onTextChange: (text: string) => void;
  onFocusChange: (focused: boolean) => void;
  /** Where the caret is in the text as shown. */
  onCaretChange?: (text: string, caret: number) => void;
}

export function SourceView(props: SourceViewProps) {
  const { mode, text, preferences, textareaRef } = props;
  const [textarea, setTextarea] = useState<HTMLTextAreaElement | null>(null);
  const pendingSelection = useRef<TextEdit | null>(null);
  const wrapped = preferences.codeWordWrap;
  const tabSize = clamp_tab_size(preferences.tabSize);
  const attach = useCallback(
    (element: HTMLTextAreaElement | null) => {
      textareaRef.current = element;
      setTextarea(element);
    },
    [textareaRef],
  );

  useLayoutEffect(() => {
    const area = textareaRef.current;
    if (area === null) return;
    const pending = pendingSelection.current;
    if (pending !== null && area.value === pending.value) {
      area.setSelectionRange(pending.selectionStart, pending.selectionEnd);
    }
    pendingSelection.current = null;
    if (mode !== "source") {
      area.style.height = "";
      return;
    }
    // The area grows with its text; the page scrolls instead of the area.
    area.style.height = "auto";
    area.style.height = `${Math.max(MIN_SOURCE_HEIGHT, area.scrollHeight + 16)}px`;
  }, [textareaRef, textarea, text, mode, wrapped]);

  const on_key = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (is_composing(event)) return;
    const area = event.currentTarget;
    const edit = source_key_edit(
      event,
      { value: area.value, selectionStart: area.selectionStart, selectionEnd: area.selectionEnd },
      props.keymap,
      tabSize,
    );
    if (edit === null) return;
    event.preventDefault();
    pendingSelection.current = edit;
    props.onTextChange(edit.value);
  };

  const hint = source_hint(props.keymap);
  return (
    <div className={`nb-editor-source-view is-${mode}`}>
      <div className="nb-editor-source-bar">
        <span className="nb-editor-source-badge">Markdown 源代码模式</span>
        {hint !== "" && <span className="nb-editor-source-hint">{hint}</span>}
      </div>
      <div className="nb-editor-source-body">
        {preferences.codeLineNumbers && (
          <CodeLineGutter
            target={textarea}
            text={text}
            wrapped={wrapped}
            className="nb-editor-source-gutter"
          />
        )}
        <textarea
          ref={attach}
          className={`nb-editor-source-textarea ${wrapped ? "is-wrapped" : "is-nowrap"}`}
          wrap={wrapped ? "soft" : "off"}
          spellCheck={preferences.spellcheck}
          style={{ tabSize }}
          placeholder={SOURCE_PLACEHOLDER}
          aria-label="Markdown 源代码"
          value={text}
          onChange={(event) => {
            const area = event.target;
            props.onCaretChange?.(area.value, area.selectionStart);
            props.onTextChange(area.value);
          }}
          onSelect={(event) =>
            props.onCaretChange?.(event.currentTarget.value, event.currentTarget.selectionStart)
          }
          onKeyDown={on_key}
          onFocus={() => props.onFocusChange(true)}
          onBlur={() => props.onFocusChange(false)}
        />
      </div>
    </div>
  );
}
