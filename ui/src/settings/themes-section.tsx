// "主题与样式插件": base modes, the theme plugin library, the theme builder and CSS snippets.
import { useEffect, useRef, useState } from "react";
import type { ThemeControl } from "../app/use-theme";
import { error_text, is_desktop_shell } from "../lib/bridge";
import {
  delete_style_plugin,
  export_style_plugin_dialog,
  import_style_plugin_content,
  import_style_plugin_dialog,
  open_path_in_explorer,
  save_style_plugin,
  toggle_style_plugin,
} from "../lib/commands/shell";
import type { StylePlugin } from "../lib/types";
import { ModeCards } from "./appearance-section";
import type { SectionTools } from "./section-context";
import { NEW_SNIPPET, SnippetEditor, SnippetRow, type SnippetDraft } from "./snippet-editor";
import { BASE_MODE_TAGS, ThemeBuilder, theme_draft, type ThemeDraft } from "./theme-builder";

function colour(tokens: unknown, key: string, fallback: string): string {
  const value = (tokens as Record<string, unknown> | undefined)?.[key];
  return typeof value === "string" && value.trim() !== "" ? value : fallback;
}

export function ThemesSection(props: { theme: ThemeControl; tools: SectionTools }) {
  const { theme, tools } = props;
  const { styleState, reload_styles, setPreview } = theme;
  const [builder, setBuilder] = useState<ThemeDraft | null>(null);
  const [snippet, setSnippet] = useState<SnippetDraft | null>(null);
  const fileInput = useRef<HTMLInputElement>(null);
  const plugins = styleState?.plugins ?? [];
  const themes = plugins.filter((plugin) => plugin.kind === "theme");
  const snippets = plugins.filter((plugin) => plugin.kind !== "theme");
  const activeId = styleState?.activeThemeId ?? "";

  useEffect(() => reload_styles(), [reload_styles]);
  // Leaving the section ends any preview.
  useEffect(() => () => setPreview(null), [setPreview]);

  const attempt = async (action: () => Promise<void>, failure: string) => {
    try {
      await action();
    } catch (error) {
      tools.showToast(`${failure}${error_text(error)}`);
    }
  };

  const install = () =>
    attempt(async () => {
      if (!is_desktop_shell()) {
        fileInput.current?.click();
        return;
      }
      const plugin = await import_style_plugin_dialog();
      if (plugin === null) return;
      reload_styles();
      tools.showToast(`已安装样式插件「${plugin.name ?? plugin.id}」`);
    }, "安装外部插件失败：");

  const enable = (plugin: StylePlugin) =>
    attempt(async () => {
      setPreview(null);
      await toggle_style_plugin(plugin.id, true);
      tools.showToast(`已切换至主题「${plugin.name ?? plugin.id}」`);
    }, "启用主题失败：");

  const share = (plugin: StylePlugin) =>
    attempt(async () => {
      const path = await export_style_plugin_dialog(plugin.id);
      if (path !== null) tools.showToast(`插件已导出分享文件：${path}`);
    }, "导出失败：");

  const remove = (plugin: StylePlugin) =>
    attempt(async () => {
      await delete_style_plugin(plugin.id);
      tools.showToast(`已删除自定义插件「${plugin.name ?? plugin.id}」`);
    }, "删除失败：");

  const save_theme = (draft: ThemeDraft, exportAfter: boolean) => {
    if (draft.name.trim() === "") {
      tools.showToast("请输入主题名称");
      return;
    }
    void attempt(async () => {
      const saved = await save_style_plugin({
        id: draft.id,
        kind: "theme",
        name: draft.name,
        author: draft.author.trim() || "Custom Studio",
        version: "1.0.0",
        description: draft.description,
        baseMode: draft.baseMode,
        enabled: true,
        tokens: draft.tokens,
        customCss: draft.customCss,
      });
      await toggle_style_plugin(saved.id, true);
      setPreview(null);
      setBuilder(null);
      tools.showToast(`主题插件「${draft.name}」已保存并立即生效`);
      if (exportAfter) {
        const path = await export_style_plugin_dialog(saved.id);
        if (path !== null) tools.showToast(`已导出分享主题包：${path}`);
      }
    }, "保存主题插件失败：");
  };

  const save_snippet = (draft: SnippetDraft) => {
    if (draft.name.trim() === "") {
      tools.showToast("请输入 CSS 样式插件名称");
      return;
    }
    void attempt(async () => {
      await save_style_plugin({
        id: draft.id,
        kind: "snippet",
        name: draft.name,
        author: "Custom Studio",
        version: "1.0.0",
        description: draft.description,
        baseMode: "light",
        enabled: true,
        tokens: {},
        customCss: draft.customCss,
      });
      setSnippet(null);
      tools.showToast(`CSS 样式插件「${draft.name}」已保存并启用`);
    }, "保存 CSS 插件失败：");
  };

  const switch_snippet = (plugin: StylePlugin) =>
    attempt(async () => {
      const on = plugin.enabled !== true;
      await toggle_style_plugin(plugin.id, on);
      const name = plugin.name ?? plugin.id;
      tools.showToast(on ? `已开启样式插件「${name}」` : `已关闭样式插件「${name}」`);
    }, "切换插件状态失败：");

  return (
    <section aria-label="主题与样式插件">
      <h2 className="nb-settings-heading">自定义主题工坊与可分享样式插件生态</h2>
      <div className="nb-storage-actions">
        <button type="button" className="nb-btn nb-btn-primary" onClick={() => void install()}>
          安装外部插件 (.css / .json)
        </button>
        <button
          type="button"
          className="nb-btn nb-btn-secondary"
          onClick={() => {
            const folder = styleState?.pluginsDir ?? "";
            if (is_desktop_shell()) void open_path_in_explorer(folder).catch(() => {});
            else tools.showToast(`便携插件目录：${folder}`);
          }}
        >
          打开本地插件目录
        </button>
        <input
          ref={fileInput}
          type="file"
          hidden
          accept=".css,.json,.quirlo-theme.json,.vorpen-theme.json"
          onChange={(event) => {
            const file = event.target.files?.[0];
            event.target.value = "";
            if (file === undefined) return;
            void attempt(async () => {
              const plugin = await import_style_plugin_content(file.name, await file.text());
              reload_styles();
              tools.showToast(`已安装并启用样式插件「${plugin.name ?? plugin.id}」`);
            }, "解析插件文件失败：");
          }}
        />
      </div>
      <h3 className="nb-settings-subheading">原生基础模式与已安装主题插件</h3>
      <ModeCards theme={theme} />
      <h3 className="nb-settings-subheading">主题插件库 ({themes.length})</h3>
      <div className="nb-plugin-grid">
        {themes.map((plugin) => {
          const active = activeId === `plugin:${plugin.id}`;
          const canvas = colour(plugin.tokens, "bgPrimary", "#ffffff");
          const sidebar = colour(
            plugin.tokens,
            "bgSidebar",
            colour(plugin.tokens, "bgSecondary", "#f6f8fa"),
          );
          const accent = colour(plugin.tokens, "accentColor", "#2383e2");
          // Each title is one text, so the English mode can translate it whole.
          const dots: [string, string][] = [
            [`画布 ${canvas}`, canvas],
            [`侧栏 ${sidebar}`, sidebar],
            [`强调 ${accent}`, accent],
          ];
          return (
            <article
              key={plugin.id}
              className={`nb-plugin-card ${active ? "is-active" : ""}`}
              aria-label={plugin.name ?? plugin.id}
            >
              <div className="nb-plugin-swatches">
                {dots.map(([title, value]) => (
                  <span
                    key={title}
                    className="nb-swatch"
                    title={title}
                    style={{ background: value }}
                  />
                ))}
                <span
                  className="nb-swatch"
                  title="代码高亮"
                  style={{ background: colour(plugin.tokens, "textPrimary", "#24292f") }}
                />
              </div>
              <div className="nb-plugin-name">{plugin.name ?? plugin.id}</div>
              <span className="nb-menu-tag">
                {BASE_MODE_TAGS[plugin.baseMode ?? "light"] ?? "浅色基调"}
              </span>
              <p className="nb-plugin-description">{plugin.description}</p>
              <div className="nb-plugin-actions">
                <button
                  type="button"
                  className="nb-btn nb-btn-secondary"
                  disabled={active}
                  onClick={() => void enable(plugin)}
                >
                  {active ? " 当前使用中" : "启用主题"}
                </button>
                <button
                  type="button"
                  className="nb-icon-btn"
                  title="以此为模板定制配色"
                  aria-label="以此为模板定制配色"
                  onClick={() => setBuilder(theme_draft(plugin))}
                >
                  ✎
                </button>
                <button
                  type="button"
                  className="nb-icon-btn"
                  title="导出 .quirlo-theme.json 分享给他人"
                  aria-label="导出 .quirlo-theme.json 分享给他人"
                  onClick={() => void share(plugin)}
                >
                  ⇪
                </button>
                {plugin.builtin !== true && (
                  <button
                    type="button"
                    className="nb-icon-btn"
                    title="删除自定义主题"
                    aria-label="删除自定义主题"
                    onClick={() => void remove(plugin)}
                  >
                    ×
                  </button>
                )}
              </div>
            </article>
          );
        })}
      </div>
      <button
        type="button"
        className="nb-btn nb-btn-secondary"
        onClick={() => {
          if (builder !== null) setPreview(null);
          setBuilder(builder === null ? theme_draft(null) : null);
        }}
      >
        {builder === null ? "新建自定义主题" : "收起主题工坊"}
      </button>
      {builder !== null && (
        <ThemeBuilder
          key={builder.id ?? "new"}
          initial={builder}
          theme={theme}
          busy={tools.busy !== null}
          onSave={save_theme}
          onCancel={() => {
            setPreview(null);
            setBuilder(null);
          }}
        />
      )}
      <h3 className="nb-settings-subheading">
        可叠加 CSS 样式增强插件 (Style Snippets · {snippets.length})
      </h3>
      <button
        type="button"
        className="nb-btn nb-btn-secondary"
        onClick={() => setSnippet(snippet === null ? NEW_SNIPPET : null)}
      >
        {snippet === null ? "新建 CSS 插件" : "收起 CSS 编辑器"}
      </button>
      {snippet !== null && (
        <SnippetEditor
          key={snippet.id ?? "new"}
          initial={snippet}
          onSave={save_snippet}
          onCancel={() => setSnippet(null)}
        />
      )}
      <ul className="nb-snippet-list">
        {snippets.map((plugin) => (
          <SnippetRow
            key={plugin.id}
            plugin={plugin}
            onEdit={() =>
              setSnippet({
                id: plugin.id,
                name: plugin.name ?? plugin.id,
                description: plugin.description ?? "",
                customCss: plugin.customCss ?? "",
              })
            }
            onExport={() => void share(plugin)}
            onDelete={() => void remove(plugin)}
            onSwitch={() => void switch_snippet(plugin)}
          />
        ))}
      </ul>
    </section>
  );
}
