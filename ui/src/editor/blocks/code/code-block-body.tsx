// The code block: language menu, wrap and copy in a top bar over a plain text area with line
// numbers. Diagram sources are shown by the diagram widget, though the block stays `code`.
import { useCallback, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import { useTimedFlag } from "../../../components/use-timed-flag";
import { copy_text } from "../../../lib/clipboard";
import { is_mermaid_source, MermaidBlockBody } from "../../diagram";
import { CODE_LANGUAGES, normalize_code_language, prop_text } from "../../model/block-text";
import { insert_below_label, is_exit_chord } from "../../model/exit-chord";
import { take_mark_space } from "../../model/typed-shortcuts";
import {
  clamp_tab_size,
  insert_indent,
  remove_indent,
  type TextEdit,
} from "../../model/text-indent";
import type { BlockBodyProps } from "../../row-contract";
import { CodeLineGutter } from "../code-line-gutter";
import { useFocusTarget } from "../focus-target";

const MIN_HEIGHT = 54;
const PLACEHOLDER = "// 输入代码，Enter 换行，Ctrl+Enter 跳出到下一块…";

function LanguageMenu({ block, readOnly, callbacks }: BlockBodyProps) {
  const stored = prop_text(block.props, "language");
  const language = normalize_code_language(stored);
  const listed = CODE_LANGUAGES.some((entry) => entry.value === language);
  const choose = (value: string) => {
    if (value === "mermaid") {
      callbacks.onMarkdownConvert(block.id, "mermaid", block.content, {
        ...block.props,
        language: "mermaid",
        mermaidView: "preview",
      });
    } else {
      callbacks.onPropsChange(block.id, { ...block.props, language: value });
    }
  };
  return (
    <select
      className="nb-code-language"
      aria-label="代码语言"
      value={language}
      disabled={readOnly}
      onChange={(event) => choose(event.currentTarget.value)}
    >
      {!listed && <option value={language}>{stored}</option>}
      {CODE_LANGUAGES.map((entry) => (
        <option key={entry.value} value={entry.value}>
          {entry.label}
        </option>
      ))}
    </select>
  );
}

function CodeEditor(props: BlockBodyProps) {
  const { block, preferences, readOnly, callbacks } = props;
  const textarea = useRef<HTMLTextAreaElement | null>(null);
  // The gutter follows the element, so it is state as well.
  const [area, setArea] = useState<HTMLTextAreaElement | null>(null);
  const pendingSelection = useRef<TextEdit | null>(null);
  const register = useFocusTarget(block.id, callbacks.registerFocusTarget);
  const [copied, showCopied] = useTimedFlag(1800);
  const tabSize = clamp_tab_size(preferences.tabSize);
  const stored = block.props.wordWrap;
  const wrapped = typeof stored === "boolean" ? stored : preferences.codeWordWrap;

  useLayoutEffect(() => {
    const area = textarea.current;
    if (area === null) return;
    area.style.height = "auto";
    area.style.height = `${Math.max(MIN_HEIGHT, area.scrollHeight)}px`;
    const selection = pendingSelection.current;
    pendingSelection.current = null;
    if (selection !== null && selection.value === area.value) {
      area.setSelectionRange(selection.selectionStart, selection.selectionEnd);
    }
  }, [block.content, wrapped]);

  const attach = useCallback(
    (element: HTMLTextAreaElement | null) => {
      textarea.current = element;
      setArea(element);
      register(element);
    },
    [register],
  );

  const on_key = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.nativeEvent.isComposing) return;
    const target = event.currentTarget;
    const { value, selectionStart: start, selectionEnd: end } = target;
    const bare = !event.altKey && !event.ctrlKey && !event.metaKey && !event.shiftKey;
    const collapsed = start === end;
    const id = block.id;
    if (take_mark_space(id, event.key) && value === "") {
      // "``` " typed in one go: the space ends the mark, it is no code.
    } else if (is_exit_chord(event, preferences)) {
      callbacks.onExitBlockBelow(id);
    } else if (event.key === "Tab" && !event.altKey && !event.ctrlKey && !event.metaKey) {
      const edit = { value, selectionStart: start, selectionEnd: end };
      const next = event.shiftKey ? remove_indent(edit, tabSize) : insert_indent(edit, tabSize);
      pendingSelection.current = next;
      callbacks.onContentChange(id, next.value);
    } else if (event.key === "Backspace" && value === "" && !event.ctrlKey && !event.metaKey) {
      callbacks.onConvertEmptyToParagraph(id);
    } else if (event.key === "ArrowDown" && bare && collapsed && !value.includes("\n", start)) {
      callbacks.onExitBlockBelow(id);
    } else if (
      event.key === "ArrowUp" &&
      bare &&
      collapsed &&
      !value.slice(0, start).includes("\n")
    ) {
      callbacks.onFocusAdjacentBlock(id, "up");
    } else {
      return;
    }
    event.preventDefault();
    event.stopPropagation();
  };

  return (
    <div className="nb-editor-code">
      <div className="nb-code-bar">
        <LanguageMenu {...props} />
        <span className="nb-code-hint">{insert_below_label(preferences)} 退出代码块</span>
        <button
          type="button"
          className={`nb-code-wrap ${wrapped ? "is-active" : ""}`}
          title={
            wrapped ? "已开启自动换行（点击切换为横向滚动）" : "已关闭自动换行（点击开启自动换行）"
          }
          aria-pressed={wrapped}
          disabled={readOnly}
          onClick={() => callbacks.onPropsChange(block.id, { ...block.props, wordWrap: !wrapped })}
        >
          自动换行
        </button>
        <button
          type="button"
          className="nb-code-copy"
          onClick={() =>
            void copy_text(block.content).then((done) => {
              if (done) showCopied();
            })
          }
        >
          {copied ? "已复制" : "复制代码"}
        </button>
      </div>
      <div className="nb-code-body">
        {preferences.codeLineNumbers && (
          <CodeLineGutter target={area} text={block.content} wrapped={wrapped} />
        )}
        <textarea
          ref={attach}
          className={`nb-code-textarea ${wrapped ? "is-wrapped" : "is-nowrap"}`}
          value={block.content}
          placeholder={PLACEHOLDER}
          readOnly={readOnly}
          spellCheck={false}
          wrap={wrapped ? "soft" : "off"}
          style={{ tabSize }}
          onChange={(event) => callbacks.onContentChange(block.id, event.currentTarget.value)}
          onKeyDown={on_key}
        />
      </div>
    </div>
  );
}

export function CodeBlockBody(props: BlockBodyProps) {
  const { block } = props;
  const language = normalize_code_language(prop_text(block.props, "language"));
  if (language === "mermaid" || is_mermaid_source(block.content)) {
    return <MermaidBlockBody {...props} />;
  }
  return <CodeEditor {...props} />;
}
