// The theme shown on the page: the mode preference, the active theme plugin and a previewed theme
// decide `data-theme`, the token overrides and the plugin CSS. All CSS reaches the page as the
// text of two style elements, never as markup.
import { useCallback, useEffect, useMemo, useState } from "react";
import { shell_window } from "../lib/bridge";
import { list_style_plugins, toggle_style_plugin } from "../lib/commands/shell";
import { set_setting } from "../lib/commands/workspace";
import { apply_theme, apply_theme_tokens, safe_plugin_css, write_style_text } from "../lib/theme";
import type { StylePlugin, StylePluginList } from "../lib/types";
import { effective_theme, is_theme_preference, type ThemePreference } from "./preferences";
import { failure_text, type ShowToast } from "./toast";

export const STYLE_PLUGINS_STYLE_ID = "vorpen-active-style-plugins";
export const STYLE_PLUGINS_CHANGED = "vorpen-style-plugins-changed";

/** A theme being previewed: a base mode, or a theme plugin. */
export type ThemePreview = { mode: ThemePreference } | { plugin: StylePlugin } | null;

export function theme_plugins(state: StylePluginList | null): StylePlugin[] {
  return (state?.plugins ?? []).filter((plugin) => plugin.kind === "theme");
}

export function active_theme_plugin(state: StylePluginList | null): StylePlugin | null {
  const themes = theme_plugins(state);
  const active = state?.activeThemeId ?? "";
  if (active.startsWith("plugin:")) {
    const named = themes.find((plugin) => plugin.id === active.slice("plugin:".length));
    if (named !== undefined) return named;
  }
  return themes.find((plugin) => plugin.enabled === true) ?? null;
}

// Plugin CSS goes through safe_plugin_css: a shared theme may not load from the network.
// A previewed theme adds its CSS last and never replaces the active theme's: the builder shows
// its draft over what the user has now.
function plugin_css(
  state: StylePluginList | null,
  active: StylePlugin | null,
  preview: StylePlugin | null,
): string {
  const parts: string[] = [];
  if (active?.customCss) {
    parts.push(`/* [Theme Plugin: ${active.id}] */\n${safe_plugin_css(active.customCss)}`);
  }
  for (const plugin of state?.plugins ?? []) {
    if (plugin.kind === "snippet" && plugin.enabled === true && plugin.customCss) {
      parts.push(`/* [Style Snippet: ${plugin.id}] */\n${safe_plugin_css(plugin.customCss)}`);
    }
  }
  if (state?.customCssGlobal) {
    parts.push(`/* [Global Custom CSS] */\n${safe_plugin_css(state.customCssGlobal)}`);
  }
  if (preview?.customCss && preview.id !== active?.id) {
    parts.push(`/* [Theme Builder Live Preview] */\n${safe_plugin_css(preview.customCss)}`);
  }
  return parts.join("\n\n");
}

function system_dark(): boolean {
  return (
    typeof window.matchMedia === "function" &&
    window.matchMedia("(prefers-color-scheme: dark)").matches
  );
}

export function useTheme(showToast: ShowToast) {
  const [preference, setPreference] = useState<ThemePreference>("light");
  const [styleState, setStyleState] = useState<StylePluginList | null>(null);
  const [preview, setPreview] = useState<ThemePreview>(null);
  const [dark, setDark] = useState(system_dark);

  useEffect(() => {
    if (typeof window.matchMedia !== "function") return;
    const query = window.matchMedia("(prefers-color-scheme: dark)");
    const on_change = () => setDark(query.matches);
    query.addEventListener("change", on_change);
    return () => query.removeEventListener("change", on_change);
  }, []);

  const reload_styles = useCallback(() => {
    list_style_plugins().then(setStyleState, () => {});
  }, []);

  useEffect(() => {
    window.addEventListener(STYLE_PLUGINS_CHANGED, reload_styles);
    return () => window.removeEventListener(STYLE_PLUGINS_CHANGED, reload_styles);
  }, [reload_styles]);

  const activePlugin = active_theme_plugin(styleState);
  const previewPlugin = preview !== null && "plugin" in preview ? preview.plugin : null;
  const tokenSource = previewPlugin ?? activePlugin;
  const baseOverride =
    preview !== null
      ? "mode" in preview
        ? preview.mode
        : (preview.plugin.baseMode ?? null)
      : activePlugin !== null
        ? (activePlugin.baseMode ?? null)
        : (styleState?.activeThemeId ?? null);
  const theme = effective_theme(preference, dark, baseOverride);

  useEffect(() => {
    apply_theme(document.documentElement, theme);
    shell_window()
      ?.setTheme(theme === "dark" ? "dark" : "light")
      .catch(() => {});
  }, [theme]);

  const css = useMemo(
    () => plugin_css(styleState, activePlugin, previewPlugin),
    [styleState, activePlugin, previewPlugin],
  );
  useEffect(() => {
    apply_theme_tokens(document, tokenSource?.tokens ?? null);
    write_style_text(document, STYLE_PLUGINS_STYLE_ID, css);
  }, [tokenSource, css]);

  /** Picks a base mode: the preference, the setting, then the style state. */
  const pick_mode = useCallback((mode: ThemePreference) => {
    setPreview(null);
    setPreference(mode);
    set_setting("theme", mode).catch(() => {});
    toggle_style_plugin(mode, true).then(setStyleState, () =>
      setStyleState((state) => ({
        ...state,
        activeThemeId: mode,
        plugins: (state?.plugins ?? []).map((plugin) =>
          plugin.kind === "theme" ? { ...plugin, enabled: false } : plugin,
        ),
      })),
    );
  }, []);

  const pick_plugin = useCallback(
    (plugin: StylePlugin) => {
      setPreview(null);
      toggle_style_plugin(plugin.id, true).then(setStyleState, (error: unknown) =>
        showToast(`启用主题失败：${failure_text(error)}`),
      );
    },
    [showToast],
  );

  /** Start-up: the style state, then the `theme` setting unless a theme plugin is active. */
  const start = useCallback((state: StylePluginList | null, stored: string | undefined) => {
    setStyleState(state);
    const active = state?.activeThemeId ?? "";
    let chosen: ThemePreference = "light";
    if (is_theme_preference(active)) chosen = active;
    if (!active.startsWith("plugin:") && is_theme_preference(stored)) chosen = stored;
    setPreference(chosen);
  }, []);

  return {
    theme,
    preference,
    styleState,
    activePlugin,
    preview,
    setPreview,
    pick_mode,
    pick_plugin,
    start,
    reload_styles,
  };
}

export type ThemeControl = ReturnType<typeof useTheme>;
