// The `math` block: the rendered formula, and while editing a LaTeX text area with presets.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { usePressOutside } from "../../components/use-press-outside";
import { insert_below_label, is_exit_chord } from "../model/exit-chord";
import { replace_selection, type TextEdit } from "../model/text-indent";
import type { BlockBodyProps } from "../row-contract";
import { render_formula, useFormulaRenderer } from "./render-formula";
import "./formula.css";

export const FORMULA_PRESETS: readonly { label: string; latex: string }[] = [
  { label: "分数 a/b", latex: "\\frac{a}{b}" },
  { label: "求和 ∑", latex: "\\sum_{i=1}^{n}" },
  { label: "积分 ∫", latex: "\\int_0^\\infty" },
  { label: "根号 √", latex: "\\sqrt{x}" },
  { label: "矩阵 [ ]", latex: "\\begin{bmatrix} a & b \\\\ c & d \\end{bmatrix}" },
];

const PLACEHOLDER =
  "输入 LaTeX 表达式，例如：\\int_0^\\infty e^{-x^2} dx = \\frac{\\sqrt{\\pi}}{2}";

export function MathBlockBody({ block, preferences, readOnly, callbacks }: BlockBodyProps) {
  const { id, content } = block;
  // A new or converted formula has nothing to show yet, so it opens for typing.
  const [editingState, setEditing] = useState(() => content === "");
  const editing = editingState && !readOnly;
  const wrapper = useRef<HTMLDivElement>(null);
  const display = useRef<HTMLDivElement>(null);
  const textarea = useRef<HTMLTextAreaElement>(null);
  const pendingSelection = useRef<TextEdit | null>(null);
  const blank = content.trim() === "";

  const rendererLoaded = useFormulaRenderer();
  const html = useMemo(() => {
    if (blank && !readOnly) return null;
    // Empty, not the placeholder, while KaTeX is on its way.
    if (!rendererLoaded) return "";
    return render_formula(blank ? "\\;" : content, true) ?? "";
  }, [blank, content, readOnly, rendererLoaded]);

  useEffect(() => {
    if (editing) textarea.current?.focus();
  }, [editing]);

  // Registered before the editor places a requested caret in the same commit: a request left
  // waiting would be placed later, on top of what the user has typed since.
  useLayoutEffect(() => {
    callbacks.registerFocusTarget(id, editing ? textarea.current : display.current);
    return () => callbacks.registerFocusTarget(id, null);
  }, [callbacks, id, editing]);

  usePressOutside(wrapper, editing, () => setEditing(false));

  useLayoutEffect(() => {
    const area = textarea.current;
    if (area === null) return;
    area.style.height = "auto";
    area.style.height = `${Math.max(52, area.scrollHeight)}px`;
    const selection = pendingSelection.current;
    pendingSelection.current = null;
    if (selection !== null && selection.value === area.value) {
      area.setSelectionRange(selection.selectionStart, selection.selectionEnd);
    }
  }, [content, editing]);

  const stop_editing = useCallback(() => {
    setEditing(false);
    display.current?.focus();
  }, []);

  const insert = (latex: string) => {
    const area = textarea.current;
    if (area === null) {
      callbacks.onContentChange(id, `${content} ${latex}`);
      return;
    }
    const edit = replace_selection(
      { value: area.value, selectionStart: area.selectionStart, selectionEnd: area.selectionEnd },
      latex,
    );
    pendingSelection.current = edit;
    callbacks.onContentChange(id, edit.value);
  };

  const chord = insert_below_label(preferences);
  return (
    <div className="nb-editor-math" ref={wrapper}>
      <div
        ref={display}
        className={`nb-editor-math-display${editing ? " is-editing" : ""}`}
        role={readOnly ? undefined : "button"}
        aria-label={readOnly ? undefined : "数学公式块（点击编辑 LaTeX）"}
        tabIndex={readOnly ? undefined : 0}
        onClick={readOnly ? undefined : () => setEditing(true)}
        onKeyDown={(event) => {
          if (readOnly || event.target !== event.currentTarget) return;
          if (event.key === "Enter" || event.key === " ") {
            event.preventDefault();
            setEditing(true);
          } else if ((event.key === "Backspace" || event.key === "Delete") && blank) {
            event.preventDefault();
            callbacks.onDeleteBlock(id);
          }
        }}
      >
        {html === null ? (
          <span className="nb-editor-math-placeholder">点击输入 LaTeX 数学公式（如 E = mc^2）</span>
        ) : (
          <div className="nb-editor-math-render" dangerouslySetInnerHTML={{ __html: html }} />
        )}
        {!editing && !readOnly && <span className="nb-editor-math-badge">编辑公式</span>}
      </div>
      {editing && (
        <div className="nb-editor-math-editor">
          <div className="nb-editor-math-presets">
            {FORMULA_PRESETS.map((preset) => (
              <button
                key={preset.label}
                type="button"
                onMouseDown={(event) => {
                  // The text area keeps focus and its selection.
                  event.preventDefault();
                  insert(preset.latex);
                }}
              >
                {preset.label}
              </button>
            ))}
            <button type="button" className="nb-editor-math-done" onClick={stop_editing}>
              {chord === "" ? "完成" : `完成 (${chord})`}
            </button>
          </div>
          <textarea
            ref={textarea}
            className="nb-editor-math-textarea"
            value={content}
            placeholder={PLACEHOLDER}
            spellCheck={false}
            onChange={(event) => callbacks.onContentChange(id, event.target.value)}
            onKeyDown={(event) => {
              if (event.nativeEvent.isComposing) return;
              if (is_exit_chord(event, preferences)) {
                // The insert-below chord does here what it does in any block, once: the editor's
                // own chord handling must not insert a second one.
                event.preventDefault();
                event.stopPropagation();
                setEditing(false);
                callbacks.onInsertBlockBelow(id);
              } else if (event.key === "Escape") {
                event.preventDefault();
                stop_editing();
              }
            }}
          />
        </div>
      )}
    </div>
  );
}
