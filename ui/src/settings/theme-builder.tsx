// The theme builder: a new theme or a copy of one, previewed live through the theme control.
import { useEffect, useState } from "react";
import type { ThemeControl } from "../app/use-theme";
import type { StylePlugin } from "../lib/types";

export const BUILDER_TOKENS: readonly { key: string; label: string; fallback: string }[] = [
  { key: "bgPrimary", label: "主画布背景 (bgPrimary)", fallback: "#ffffff" },
  { key: "bgSidebar", label: "侧边栏背景 (bgSidebar)", fallback: "#f7f7f5" },
  { key: "bgSecondary", label: "次级区块背景 (bgSecondary)", fallback: "#f1f1ef" },
  { key: "bgElevated", label: "弹窗浮层背景 (bgElevated)", fallback: "#ffffff" },
  { key: "textPrimary", label: "正文主文字色 (textPrimary)", fallback: "#37352f" },
  { key: "textSecondary", label: "次级说明文字 (textSecondary)", fallback: "#787774" },
  { key: "accentColor", label: "品牌强调主色 (accentColor)", fallback: "#2383e2" },
  { key: "borderColor", label: "分隔边框颜色 (borderColor)", fallback: "#e5e5e3" },
  { key: "codeInlineColor", label: "行内代码字色 (codeInlineColor)", fallback: "#eb5757" },
  { key: "codeBlockBg", label: "代码块底色 (codeBlockBg)", fallback: "#f7f6f3" },
  { key: "tableHeaderBg", label: "表格表头底色 (tableHeaderBg)", fallback: "#f7f6f3" },
  { key: "calloutBg", label: "高亮提示块底色 (calloutBg)", fallback: "#f1f1ef" },
];

const PRESET_TOKENS: Record<string, string> = {
  bgPrimary: "#fffdf9",
  bgSidebar: "#f5f1e8",
  bgSecondary: "#f5f1e8",
  bgElevated: "#ffffff",
  textPrimary: "#2c2825",
  textSecondary: "#6e665e",
  borderColor: "rgba(44, 40, 37, 0.12)",
  accentColor: "#c95d3f",
  codeInlineColor: "#b84225",
  codeInlineBg: "rgba(201, 93, 63, 0.11)",
  codeBlockBg: "#f6f2ea",
  tableHeaderBg: "#f3eee4",
  calloutBg: "#f9f4eb",
};

export const BASE_MODE_TAGS: Record<string, string> = {
  light: "浅色基调",
  dark: "深色基调",
  sepia: "暖色基调",
};

export interface ThemeDraft {
  id: string | null;
  name: string;
  author: string;
  description: string;
  baseMode: string;
  tokens: Record<string, string>;
  customCss: string;
}

function string_tokens(tokens: unknown): Record<string, string> {
  const out: Record<string, string> = {};
  if (typeof tokens !== "object" || tokens === null) return out;
  for (const [key, value] of Object.entries(tokens)) {
    if (typeof value === "string") out[key] = value;
  }
  return out;
}

/** A new theme, or one started from a plugin (a built-in one becomes a copy of its own). */
export function theme_draft(from: StylePlugin | null): ThemeDraft {
  if (from === null) {
    return {
      id: null,
      name: "琥珀暖阳主题",
      author: "Custom Studio",
      description: "温润低眩光琥珀色调自定义主题",
      baseMode: "light",
      tokens: { ...PRESET_TOKENS },
      customCss: "",
    };
  }
  const builtin = from.builtin === true;
  return {
    id: builtin ? `${from.id}-custom` : from.id,
    name: builtin ? `${from.name ?? from.id} (定制版)` : (from.name ?? from.id),
    author: builtin ? "Custom Studio" : (from.author ?? "Custom Studio"),
    description: from.description ?? "",
    baseMode: from.baseMode ?? "light",
    tokens: string_tokens(from.tokens),
    customCss: from.customCss ?? "",
  };
}

/** #rrggbb as it is, #rgb expanded, anything else the fallback. */
export function picker_colour(value: string | undefined, fallback: string): string {
  const text = (value ?? "").trim();
  if (/^#[0-9a-f]{6}$/i.test(text)) return text;
  if (/^#[0-9a-f]{3}$/i.test(text)) return `#${[...text.slice(1)].map((c) => c + c).join("")}`;
  return fallback;
}

interface ThemeBuilderProps {
  initial: ThemeDraft;
  theme: ThemeControl;
  busy: boolean;
  onSave: (draft: ThemeDraft, exportAfter: boolean) => void;
  onCancel: () => void;
}

export function ThemeBuilder(props: ThemeBuilderProps) {
  const [draft, setDraft] = useState(props.initial);
  const [live, setLive] = useState(true);
  const { setPreview } = props.theme;
  useEffect(() => {
    if (!live) return;
    setPreview({
      plugin: {
        id: draft.id ?? "preview",
        kind: "theme",
        name: draft.name,
        baseMode: draft.baseMode,
        tokens: draft.tokens,
        customCss: draft.customCss,
      },
    });
  }, [draft, live, setPreview]);
  const change = (patch: Partial<ThemeDraft>) => setDraft((current) => ({ ...current, ...patch }));
  const set_token = (key: string, value: string) =>
    setDraft((current) => ({ ...current, tokens: { ...current.tokens, [key]: value } }));
  return (
    <div className="nb-studio" aria-label="主题工坊">
      <label className="nb-check">
        <input
          type="checkbox"
          checked={live}
          onChange={(event) => {
            setLive(event.target.checked);
            if (!event.target.checked) setPreview(null);
          }}
        />
        实时预览
      </label>
      <label className="nb-studio-field">
        主题名称
        <input value={draft.name} onChange={(event) => change({ name: event.target.value })} />
      </label>
      <label className="nb-studio-field">
        作者署名
        <input value={draft.author} onChange={(event) => change({ author: event.target.value })} />
      </label>
      <label className="nb-studio-field">
        明暗对比基调 (影响图表与阴影)
        <select
          value={draft.baseMode}
          onChange={(event) => change({ baseMode: event.target.value })}
        >
          {Object.entries(BASE_MODE_TAGS).map(([mode, tag]) => (
            <option key={mode} value={mode}>
              {tag}
            </option>
          ))}
        </select>
      </label>
      <label className="nb-studio-field">
        主题简介说明
        <input
          value={draft.description}
          onChange={(event) => change({ description: event.target.value })}
        />
      </label>
      {BUILDER_TOKENS.map((token) => (
        <div key={token.key} className="nb-studio-token">
          <span>{token.label}</span>
          <input
            type="color"
            aria-label={`${token.label} 取色`}
            value={picker_colour(draft.tokens[token.key], token.fallback)}
            onChange={(event) => set_token(token.key, event.target.value)}
          />
          <input
            aria-label={token.label}
            placeholder={token.fallback}
            value={draft.tokens[token.key] ?? ""}
            onChange={(event) => set_token(token.key, event.target.value)}
          />
        </div>
      ))}
      <label className="nb-studio-field">
        附加主题专属 CSS（可选）
        <textarea
          placeholder=".nb-editor-h1 { letter-spacing: -0.02em; }"
          value={draft.customCss}
          onChange={(event) => change({ customCss: event.target.value })}
        />
      </label>
      <div className="nb-storage-actions">
        <button
          type="button"
          className="nb-btn nb-btn-primary"
          disabled={props.busy}
          onClick={() => props.onSave(draft, false)}
        >
          保存为主题插件并启用
        </button>
        <button
          type="button"
          className="nb-btn nb-btn-secondary"
          disabled={props.busy}
          onClick={() => props.onSave(draft, true)}
        >
          保存并导出分享 (.quirlo-theme.json)
        </button>
        <button type="button" className="nb-btn nb-btn-secondary" onClick={props.onCancel}>
          取消
        </button>
      </div>
    </div>
  );
}
