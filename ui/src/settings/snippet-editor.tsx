// The CSS snippet editor and one row of the snippet list.
import { useState } from "react";
import type { StylePlugin } from "../lib/types";

export interface SnippetDraft {
  id: string | null;
  name: string;
  description: string;
  customCss: string;
}

export const NEW_SNIPPET: SnippetDraft = {
  id: null,
  name: "自定义卡片阴影代码块",
  description: "自定义编辑器标题、表格或代码块视觉增强片段",
  customCss: [
    // i18n-keep: CSS the user edits.
    "/* @name: 自定义卡片阴影代码块 */",
    ".nb-editor-callout {",
    "  border-left: 4px solid var(--accent-color);",
    "  box-shadow: 0 2px 10px rgba(0, 0, 0, 0.04);",
    "}",
  ].join("\n"),
};

const HOOK_CLASSES = [
  ".nb-editor-root",
  ".nb-editor-h1",
  ".nb-editor-h2",
  ".nb-editor-h3",
  ".nb-editor-code-wrap",
  ".nb-editor-code-topbar",
  ".nb-editor-table",
  ".nb-editor-callout",
  ".nb-mermaid-wrap",
  ".nb-page-scroll",
];
const HOOK_VARIABLES = [
  "--bg-primary",
  "--bg-sidebar",
  "--text-primary",
  "--accent-color",
  "--code-inline-fg",
  "--code-block-bg",
  "--border-color",
];

interface SnippetEditorProps {
  initial: SnippetDraft;
  onSave: (draft: SnippetDraft) => void;
  onCancel: () => void;
}

export function SnippetEditor(props: SnippetEditorProps) {
  const [draft, setDraft] = useState(props.initial);
  const [reference, setReference] = useState(false);
  const change = (patch: Partial<SnippetDraft>) =>
    setDraft((current) => ({ ...current, ...patch }));
  return (
    <div className="nb-snippet-editor" aria-label="CSS 插件编辑器">
      <label className="nb-studio-field">
        插件名称
        <input value={draft.name} onChange={(event) => change({ name: event.target.value })} />
      </label>
      <label className="nb-studio-field">
        功能说明
        <input
          value={draft.description}
          onChange={(event) => change({ description: event.target.value })}
        />
      </label>
      <button type="button" className="nb-link-btn" onClick={() => setReference(!reference)}>
        {reference ? "隐藏类名速查表" : "CSS 变量与类名速查"}
      </button>
      {reference && (
        <div className="nb-snippet-reference">
          {[...HOOK_CLASSES, ...HOOK_VARIABLES].map((name) => (
            <code key={name}>{name}</code>
          ))}
        </div>
      )}
      <textarea
        aria-label="CSS 源码"
        placeholder="/* 在此编写标准 CSS 规则，保存后立即注入生效 */"
        value={draft.customCss}
        onChange={(event) => change({ customCss: event.target.value })}
      />
      <div className="nb-storage-actions">
        <button type="button" className="nb-btn nb-btn-primary" onClick={() => props.onSave(draft)}>
          保存并启用 CSS 插件
        </button>
        <button type="button" className="nb-btn nb-btn-secondary" onClick={props.onCancel}>
          取消
        </button>
      </div>
    </div>
  );
}

interface SnippetRowProps {
  plugin: StylePlugin;
  onEdit: () => void;
  onExport: () => void;
  onDelete: () => void;
  onSwitch: () => void;
}

export function SnippetRow({ plugin, onEdit, onExport, onDelete, onSwitch }: SnippetRowProps) {
  const name = plugin.name ?? plugin.id;
  return (
    <li className="nb-snippet-row">
      <div className="nb-snippet-text">
        <span className="nb-snippet-name">{name}</span>
        <span className="nb-snippet-file">{plugin.fileName}</span>
        {plugin.builtin === true && <span className="nb-menu-tag">官方精选</span>}
        <p className="nb-plugin-description">{plugin.description}</p>
      </div>
      <button
        type="button"
        className="nb-icon-btn"
        title="编辑 CSS 源码"
        aria-label="编辑 CSS 源码"
        onClick={onEdit}
      >
        ✎
      </button>
      <button
        type="button"
        className="nb-icon-btn"
        title="导出 .css 分享文件"
        aria-label="导出 .css 分享文件"
        onClick={onExport}
      >
        ⇪
      </button>
      {plugin.builtin !== true && (
        <button
          type="button"
          className="nb-icon-btn"
          title="删除此 CSS 插件"
          aria-label="删除此 CSS 插件"
          onClick={onDelete}
        >
          ×
        </button>
      )}
      <input
        type="checkbox"
        role="switch"
        aria-label={`切换 ${name}`}
        checked={plugin.enabled === true}
        onChange={onSwitch}
      />
    </li>
  );
}
