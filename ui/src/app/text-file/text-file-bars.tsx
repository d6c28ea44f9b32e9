// The bars around the text: find and replace, go to line, the status bar with its menus, and the
// conflict and decode-warning banners.
import { useState } from "react";
import type { FileType } from "./file-types";
import type { SaveStatus } from "./text-saver";

/** The back end's encoding names (kEncodingNames), in its order: every one it can detect. */
export const ENCODINGS = [
  "UTF-8",
  "UTF-8 BOM",
  "UTF-16 LE",
  "UTF-16 BE",
  "GBK",
  "GB18030",
  "Big5",
  "Shift_JIS",
  "EUC-JP",
  "EUC-KR",
  "Windows-1252",
  "Windows-1250",
  "Windows-1251",
  "Windows-1253",
  "Windows-1254",
  "Windows-1255",
  "Windows-1256",
  "ISO-8859-2",
  "ISO-8859-5",
  "ISO-8859-6",
  "ISO-8859-7",
  "ISO-8859-8",
  "KOI8-R",
];
export const LINE_ENDINGS: readonly [string, string][] = [
  ["CRLF", "Windows (CRLF)"],
  ["LF", "Unix / macOS (LF)"],
  ["CR", "旧版 Mac (CR)"],
];

export interface FindState {
  open: boolean;
  replaceShown: boolean;
  query: string;
  replacement: string;
  caseSensitive: boolean;
  regex: boolean;
  wholeWord: boolean;
}

interface FindBarProps {
  find: FindState;
  count: string;
  hasMatches: boolean;
  focusToken: number;
  onChange: (patch: Partial<FindState>) => void;
  onStep: (forward: boolean) => void;
  onReplace: () => void;
  onReplaceAll: () => void;
  onClose: () => void;
}

export function FindBar(props: FindBarProps) {
  const { find, onChange } = props;
  const toggle = (key: "caseSensitive" | "wholeWord" | "regex", label: string, text: string) => (
    <button
      type="button"
      className={`nb-texted-find-toggle ${find[key] ? "is-active" : ""}`}
      title={label}
      aria-label={label}
      aria-pressed={find[key]}
      onClick={() => onChange({ [key]: !find[key] })}
    >
      {text}
    </button>
  );
  return (
    <div className="nb-texted-find" role="search">
      <div className="nb-texted-find-row">
        <input
          key={props.focusToken}
          className="nb-texted-find-input"
          placeholder="查找"
          aria-label="查找"
          autoFocus
          value={find.query}
          onChange={(event) => onChange({ query: event.target.value })}
          onKeyDown={(event) => {
            if (event.key === "Enter" || event.key === "F3") {
              event.preventDefault();
              props.onStep(!event.shiftKey);
            } else if (event.key === "Escape") {
              event.preventDefault();
              props.onClose();
            }
          }}
        />
        {toggle("caseSensitive", "区分大小写", "Aa")}
        {toggle("wholeWord", "全字匹配", "ab")}
        {toggle("regex", "正则表达式", ".*")}
        <span className="nb-texted-find-count">{props.count}</span>
        <button type="button" aria-label="上一个" onClick={() => props.onStep(false)}>
          ↑
        </button>
        <button type="button" aria-label="下一个" onClick={() => props.onStep(true)}>
          ↓
        </button>
        <button
          type="button"
          className="nb-texted-find-close"
          title="关闭 (Esc)"
          aria-label="关闭 (Esc)"
          onClick={props.onClose}
        >
          ✕
        </button>
      </div>
      {find.replaceShown && (
        <div className="nb-texted-find-row">
          <input
            className="nb-texted-find-input"
            placeholder={find.regex ? "替换为（可用 $1 引用分组）" : "替换为"}
            aria-label="替换为"
            value={find.replacement}
            onChange={(event) => onChange({ replacement: event.target.value })}
            onKeyDown={(event) => {
              if (event.key === "Enter") {
                event.preventDefault();
                props.onReplace();
              } else if (event.key === "Escape") {
                event.preventDefault();
                props.onClose();
              }
            }}
          />
          <button type="button" disabled={!props.hasMatches} onClick={props.onReplace}>
            替换
          </button>
          <button type="button" disabled={!props.hasMatches} onClick={props.onReplaceAll}>
            {" 全部替换"}
          </button>
        </div>
      )}
    </div>
  );
}

export function GotoBar(props: {
  initial: number;
  lineCount: number;
  onGo: (line: number) => void;
  onClose: () => void;
}) {
  const [value, setValue] = useState(String(props.initial));
  return (
    <div className="nb-texted-goto">
      <span>跳到行</span>
      <input
        className="nb-texted-goto-input"
        aria-label="跳到行"
        autoFocus
        inputMode="numeric"
        value={value}
        onFocus={(event) => event.target.select()}
        onChange={(event) => setValue(event.target.value.replace(/\D/g, ""))}
        onKeyDown={(event) => {
          if (event.key === "Enter") {
            event.preventDefault();
            props.onGo(value === "" ? 1 : Number(value));
          } else if (event.key === "Escape") {
            event.preventDefault();
            props.onClose();
          }
        }}
      />
      <span>{`共 ${props.lineCount} 行`}</span>
    </div>
  );
}

export function size_text(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / 1024 / 1024).toFixed(1)} MB`;
}

const SAVE_LABELS: Readonly<Record<SaveStatus, string>> = {
  saving: "保存中…",
  dirty: "未保存",
  error: "保存失败",
  saved: "已保存",
};

export interface StatusBarProps {
  path: string;
  line: number;
  column: number;
  selected: number;
  lineCount: number;
  size: number;
  type: FileType;
  large: boolean;
  encoding: string;
  lineEnding: string;
  wrap: boolean;
  autoSave: boolean;
  status: SaveStatus;
  saveBinding: string;
  gotoBinding: string;
  onReveal: () => void;
  onGoto: () => void;
  onReopen: (encoding: string) => void;
  onConvert: (encoding: string) => void;
  onLineEnding: (ending: string) => void;
  onWrap: () => void;
  onAutoSave: () => void;
  onSave: () => void;
}

type Menu = "encoding" | "lineEnding" | null;

export function TextStatusBar(props: StatusBarProps) {
  const [menu, setMenu] = useState<Menu>(null);
  const pick = (run: () => void) => {
    setMenu(null);
    run();
  };
  return (
    <div className="nb-texted-status">
      <button
        type="button"
        className="nb-texted-status-path"
        title="在文件管理器中显示"
        onClick={props.onReveal}
      >
        {props.path}
      </button>
      <span className="nb-texted-status-spacer" />
      <button type="button" title={`跳到行${props.gotoBinding}`} onClick={props.onGoto}>
        {`行 ${props.line}，列 ${props.column}`}
        {props.selected > 0 ? `（已选 ${props.selected}）` : ""}
      </button>
      <span>{`${props.lineCount} 行 · ${size_text(props.size)}`}</span>
      <span title={props.large ? "文件较大，已关闭语法高亮和自动换行" : undefined}>
        {props.large ? `${props.type.label}（大文件）` : props.type.label}
      </span>
      <div className="nb-texted-menu-anchor">
        <button
          type="button"
          title="换行符"
          onClick={() => setMenu(menu === "lineEnding" ? null : "lineEnding")}
        >
          {props.lineEnding}
        </button>
        {menu === "lineEnding" && (
          <div className="nb-menu nb-texted-menu" role="menu">
            <div className="nb-texted-menu-heading">保存时使用的换行符</div>
            {LINE_ENDINGS.map(([id, label]) => (
              <button
                type="button"
                role="menuitem"
                key={id}
                className={id === props.lineEnding ? "is-active" : ""}
                onClick={() => pick(() => props.onLineEnding(id))}
              >
                {label}
              </button>
            ))}
          </div>
        )}
      </div>
      <div className="nb-texted-menu-anchor">
        <button
          type="button"
          title="文件编码"
          onClick={() => setMenu(menu === "encoding" ? null : "encoding")}
        >
          {props.encoding}
        </button>
        {menu === "encoding" && (
          <div className="nb-menu nb-texted-menu" role="menu">
            <div className="nb-texted-menu-heading">用此编码重新打开</div>
            {ENCODINGS.map((encoding) => (
              <button
                type="button"
                role="menuitem"
                key={`open-${encoding}`}
                onClick={() => pick(() => props.onReopen(encoding))}
              >
                {encoding}
                {encoding === props.encoding ? " 当前" : ""}
              </button>
            ))}
            <div className="nb-texted-menu-heading">转换为此编码保存</div>
            {ENCODINGS.filter((encoding) => encoding !== props.encoding).map((encoding) => (
              <button
                type="button"
                role="menuitem"
                key={`save-${encoding}`}
                onClick={() => pick(() => props.onConvert(encoding))}
              >
                {encoding}
              </button>
            ))}
          </div>
        )}
      </div>
      <button
        type="button"
        aria-pressed={props.wrap}
        disabled={props.large}
        title={props.large ? "大文件不支持自动换行" : "自动换行"}
        onClick={props.onWrap}
      >
        {" 换行"}
      </button>
      <button
        type="button"
        aria-pressed={props.autoSave}
        title={
          props.autoSave
            ? "停止输入后自动保存；点击改为只用 Ctrl+S 保存"
            : "只用 Ctrl+S 保存；点击开启自动保存"
        }
        onClick={props.onAutoSave}
      >
        自动保存
      </button>
      <button
        type="button"
        className={`nb-texted-save is-${props.status}`}
        title={`保存${props.saveBinding}`}
        onClick={props.onSave}
      >
        {SAVE_LABELS[props.status]}
      </button>
    </div>
  );
}
