// The find bar over the page editor. It holds no state of its own: the editor's find state comes
// in, every change and button goes out through a callback.
import { useEffect, useRef, type KeyboardEvent, type ReactNode } from "react";
import "./find.css";

export interface FindBarProps {
  query: string;
  replacement: string;
  caseSensitive: boolean;
  showReplace: boolean;
  canReplace: boolean;
  total: number;
  /** The shown position (from 0), or null without matches. */
  current: number | null;
  /** Each increase focuses the query field and selects its text. */
  focusRequest: number;
  /** How many places the last replace-all changed, or null. */
  replacedCount: number | null;
  onQueryChange: (query: string) => void;
  onReplacementChange: (replacement: string) => void;
  onToggleCase: () => void;
  onToggleReplace: () => void;
  onNext: () => void;
  onPrevious: () => void;
  onReplace: () => void;
  onReplaceAll: () => void;
  onClose: () => void;
}

export function find_counter_text(
  query: string,
  total: number,
  current: number | null,
  replacedCount: number | null,
): string {
  if (replacedCount !== null) return `已替换 ${replacedCount} 处`;
  if (query === "") return "";
  if (total === 0 || current === null) return "无结果";
  return `${current + 1} / ${total}`;
}

interface BarButtonProps {
  /** The title; also the accessible name of a button that shows a symbol. */
  label: string;
  /** Words shown on the button, which then name it. */
  text?: string;
  disabled?: boolean;
  onClick: () => void;
  children?: ReactNode;
}

function BarButton({ label, text, disabled = false, onClick, children }: BarButtonProps) {
  return (
    <button
      type="button"
      className={`nb-find-btn${text === undefined ? "" : " nb-find-text-btn"}`}
      title={label}
      aria-label={text === undefined ? label : undefined}
      disabled={disabled}
      onClick={onClick}
    >
      {text ?? children}
    </button>
  );
}

function composing(event: KeyboardEvent): boolean {
  return event.nativeEvent.isComposing || event.keyCode === 229;
}

export function FindBar(props: FindBarProps) {
  const queryRef = useRef<HTMLInputElement>(null);
  const replacementRef = useRef<HTMLInputElement>(null);
  const replacing = props.showReplace && props.canReplace;
  const noMatches = props.total === 0;

  useEffect(() => {
    if (props.focusRequest === 0) return;
    queryRef.current?.focus();
    queryRef.current?.select();
  }, [props.focusRequest]);

  const on_bar_key = (event: KeyboardEvent<HTMLDivElement>) => {
    // Keys typed in the bar are the bar's own: the editor and the window never see them.
    event.stopPropagation();
    if (composing(event)) return;
    if (event.key === "Escape") {
      event.preventDefault();
      props.onClose();
    }
  };

  const on_query_key = (event: KeyboardEvent<HTMLInputElement>) => {
    if (composing(event)) return;
    if (event.key === "Enter") {
      event.preventDefault();
      if (event.shiftKey) props.onPrevious();
      else props.onNext();
    } else if (event.key === "Tab" && !event.shiftKey && replacing) {
      event.preventDefault();
      replacementRef.current?.focus();
    }
  };

  const on_replacement_key = (event: KeyboardEvent<HTMLInputElement>) => {
    if (composing(event) || event.key !== "Enter") return;
    event.preventDefault();
    if (event.ctrlKey || event.metaKey) props.onReplaceAll();
    else props.onReplace();
  };

  return (
    <div
      className="nb-find-bar"
      role="search"
      aria-label="在笔记中查找"
      data-lock-exempt=""
      onKeyDown={on_bar_key}
      onMouseDown={(event) => event.stopPropagation()}
    >
      <div className="nb-find-row">
        {props.canReplace ? (
          <button
            type="button"
            className="nb-find-btn nb-find-toggle"
            title={props.showReplace ? "收起替换" : "展开替换"}
            aria-label={props.showReplace ? "收起替换" : "展开替换"}
            aria-expanded={props.showReplace}
            onClick={props.onToggleReplace}
          >
            {props.showReplace ? "▾" : "▸"}
          </button>
        ) : (
          <span className="nb-find-spacer" />
        )}
        <input
          ref={queryRef}
          className={`nb-find-input${props.query !== "" && noMatches ? " is-empty" : ""}`}
          placeholder="查找"
          aria-label="查找"
          value={props.query}
          onChange={(event) => props.onQueryChange(event.target.value)}
          onKeyDown={on_query_key}
        />
        <button
          type="button"
          className={`nb-find-btn nb-find-case${props.caseSensitive ? " is-active" : ""}`}
          title="区分大小写"
          aria-pressed={props.caseSensitive}
          onClick={props.onToggleCase}
        >
          Aa
        </button>
        <span className="nb-find-count" aria-live="polite">
          {find_counter_text(props.query, props.total, props.current, props.replacedCount)}
        </span>
        <BarButton label="上一个 (Shift+Enter)" disabled={noMatches} onClick={props.onPrevious}>
          ↑
        </BarButton>
        <BarButton label="下一个 (Enter)" disabled={noMatches} onClick={props.onNext}>
          ↓
        </BarButton>
        <BarButton label="关闭 (Esc)" onClick={props.onClose}>
          ✕
        </BarButton>
      </div>
      {replacing && (
        <div className="nb-find-row">
          <span className="nb-find-spacer" />
          <input
            ref={replacementRef}
            className="nb-find-input"
            placeholder="替换为"
            aria-label="替换为"
            value={props.replacement}
            onChange={(event) => props.onReplacementChange(event.target.value)}
            onKeyDown={on_replacement_key}
          />
          <BarButton
            label="替换当前 (Enter)"
            text="替换"
            disabled={noMatches}
            onClick={props.onReplace}
          />
          <BarButton
            label="全部替换 (Ctrl+Enter)"
            text="全部替换"
            disabled={noMatches}
            onClick={props.onReplaceAll}
          />
        </div>
      )}
    </div>
  );
}
