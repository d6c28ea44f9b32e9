// The diagram's source text area: indentation keys, leaving to the preview or the next block, and
// a height that follows the text.
import { useLayoutEffect, useRef, type KeyboardEvent, type RefObject } from "react";
import { is_exit_chord } from "../model/exit-chord";
import type { EditorPreferences } from "../model/preferences";
import { clamp_tab_size, insert_indent, remove_indent, type TextEdit } from "../model/text-indent";

const PLACEHOLDER = `输入 Mermaid 语法，例如：
flowchart LR
  A[开始] --> B{是否通过}
  B -->|是| C[完成]`;

interface MermaidSourceEditorProps {
  value: string;
  preferences: EditorPreferences;
  textareaRef: RefObject<HTMLTextAreaElement>;
  onChange: (value: string) => void;
  onPreview: () => void;
  onExitBelow: () => void;
  onTurnIntoParagraph: () => void;
}

export function MermaidSourceEditor({
  value,
  preferences,
  textareaRef,
  onChange,
  onPreview,
  onExitBelow,
  onTurnIntoParagraph,
}: MermaidSourceEditorProps) {
  const pendingSelection = useRef<TextEdit | null>(null);
  const tabSize = clamp_tab_size(preferences.tabSize);

  useLayoutEffect(() => {
    const area = textareaRef.current;
    if (area === null) return;
    area.style.height = "auto";
    area.style.height = `${Math.max(150, Math.min(540, area.scrollHeight + 8))}px`;
    const selection = pendingSelection.current;
    if (selection !== null && selection.value === area.value) {
      area.setSelectionRange(selection.selectionStart, selection.selectionEnd);
    }
    pendingSelection.current = null;
  }, [value, textareaRef]);

  const apply = (edit: TextEdit) => {
    pendingSelection.current = edit;
    onChange(edit.value);
  };

  const on_key_down = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.nativeEvent.isComposing) return;
    const area = event.currentTarget;
    if (is_exit_chord(event, preferences)) {
      // Handled here: the editor's own block chords must not insert a second block.
      event.preventDefault();
      event.stopPropagation();
      onPreview();
      onExitBelow();
    } else if (event.key === "Escape" && value.trim() !== "") {
      event.preventDefault();
      onPreview();
    } else if (event.key === "Backspace" && area.value === "" && !event.ctrlKey && !event.metaKey) {
      event.preventDefault();
      onTurnIntoParagraph();
    } else if (event.key === "Tab") {
      event.preventDefault();
      const edit = {
        value: area.value,
        selectionStart: area.selectionStart,
        selectionEnd: area.selectionEnd,
      };
      apply(event.shiftKey ? remove_indent(edit, tabSize) : insert_indent(edit, tabSize));
    }
  };

  return (
    <textarea
      ref={textareaRef}
      className="nb-mermaid-textarea"
      value={value}
      placeholder={PLACEHOLDER}
      spellCheck={false}
      wrap={preferences.codeWordWrap ? "soft" : "off"}
      style={{ tabSize }}
      onChange={(event) => onChange(event.target.value)}
      onKeyDown={on_key_down}
    />
  );
}
