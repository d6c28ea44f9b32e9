// The browser's style-plugin store: themes and snippets kept in local storage.
import type { SaveStylePluginInput, StylePlugin, StylePluginList } from "../types";
import { builtin_style_plugins } from "./builtin-plugins";
import { copy, is_record, now_iso, read_json, write_json } from "./local-store";
import { browser_path_join, load_browser_storage_settings } from "./settings-stores";
import { load_browser_store } from "./workspace-store";

export const STYLE_PLUGINS_KEY = "vorpen_desktop_style_plugins_v030";
const BASE_THEMES = new Set(["light", "dark", "sepia", "system"]);

interface PluginStore {
  activeThemeId: string;
  customCssGlobal: string;
  plugins: StylePlugin[];
}

function folders() {
  const plugins = browser_path_join(load_browser_storage_settings().activeDataDir, "plugins");
  return {
    pluginsDir: plugins,
    themesDir: browser_path_join(plugins, "themes"),
    snippetsDir: browser_path_join(plugins, "snippets"),
  };
}

export function load_browser_style_plugins(): PluginStore {
  const stored = read_json(STYLE_PLUGINS_KEY);
  if (is_record(stored) && Array.isArray(stored.plugins) && stored.plugins.length > 0) {
    return {
      activeThemeId:
        typeof stored.activeThemeId === "string" && stored.activeThemeId
          ? stored.activeThemeId
          : "light",
      customCssGlobal: typeof stored.customCssGlobal === "string" ? stored.customCssGlobal : "",
      plugins: (stored.plugins as unknown[]).filter(
        (plugin): plugin is StylePlugin => is_record(plugin) && typeof plugin.id === "string",
      ),
    };
  }
  const theme = load_browser_store().settings.theme ?? "";
  const { themesDir, snippetsDir } = folders();
  const fresh: PluginStore = {
    activeThemeId: ["dark", "sepia", "system"].includes(theme) ? theme : "light",
    customCssGlobal: "",
    plugins: builtin_style_plugins(themesDir, snippetsDir, browser_path_join),
  };
  try {
    write_json(STYLE_PLUGINS_KEY, fresh);
  } catch {
    // Reading never fails: the built-ins are offered again until a change can be stored.
  }
  return fresh;
}

function answer(store: PluginStore): StylePluginList {
  return {
    ...folders(),
    activeThemeId: store.activeThemeId,
    plugins: copy(store.plugins),
    customCssGlobal: store.customCssGlobal,
  };
}

export const list_style_plugins = (): StylePluginList => answer(load_browser_style_plugins());

/** A file-name-safe id: lower-case letters, digits, CJK, "_" and "-". */
export function style_plugin_slug(text: string, fallback = "plugin"): string {
  const slug = text
    .trim()
    .toLowerCase()
    .replace(/(\.quirlo-theme\.json|\.vorpen-theme\.json|\.json|\.css)$/, "")
    .replace(/[^a-z0-9\u4e00-\u9fa5_-]+/g, "-")
    .replace(/^-+|-+$/g, "");
  return slug || `${fallback}-${Date.now().toString(36)}`;
}

function trimmed(value: unknown): string | null {
  return typeof value === "string" && value.trim() !== "" ? value.trim() : null;
}

function disable_themes(store: PluginStore, except: string | null): void {
  for (const plugin of store.plugins)
    if (plugin.kind === "theme" && plugin.id !== except) plugin.enabled = false;
}

export function save_style_plugin(input: SaveStylePluginInput): StylePlugin {
  const store = load_browser_style_plugins();
  const id =
    trimmed(input.id) !== null
      ? style_plugin_slug(input.id ?? "")
      : style_plugin_slug(input.name ?? "", input.kind || "plugin");
  const stored = store.plugins.find((plugin) => plugin.id === id);
  const kind = input.kind || stored?.kind || "snippet";
  const { themesDir, snippetsDir } = folders();
  const fileName = stored?.fileName || (kind === "theme" ? `${id}.quirlo-theme.json` : `${id}.css`);
  const plugin: StylePlugin = {
    id,
    kind,
    name: trimmed(input.name) ?? stored?.name ?? "未命名样式插件",
    author: trimmed(input.author) ?? stored?.author ?? "Custom User",
    version: trimmed(input.version) ?? stored?.version ?? "1.0.0",
    description:
      typeof input.description === "string"
        ? input.description.trim()
        : (stored?.description ?? ""),
    baseMode: input.baseMode || stored?.baseMode || "light",
    enabled: typeof input.enabled === "boolean" ? input.enabled : (stored?.enabled ?? true),
    builtin: stored?.builtin ?? false,
    fileName,
    filePath:
      stored?.filePath || browser_path_join(kind === "theme" ? themesDir : snippetsDir, fileName),
    tokens: copy(input.tokens ?? stored?.tokens ?? {}),
    customCss: input.customCss ?? stored?.customCss ?? "",
    updatedAt: now_iso(),
  };
  store.plugins =
    stored === undefined
      ? [...store.plugins, plugin]
      : store.plugins.map((entry) => (entry.id === id ? plugin : entry));
  if (plugin.kind === "theme" && plugin.enabled) {
    disable_themes(store, id);
    store.activeThemeId = `plugin:${id}`;
  }
  write_json(STYLE_PLUGINS_KEY, store);
  return copy(plugin);
}

export function toggle_style_plugin(id: string, enabled: boolean): StylePluginList {
  const store = load_browser_style_plugins();
  if (BASE_THEMES.has(id)) {
    if (enabled) {
      store.activeThemeId = id;
      disable_themes(store, null);
    }
  } else {
    const plain = id.replace(/^plugin:/, "");
    const plugin = store.plugins.find((entry) => entry.id === plain);
    if (plugin === undefined) throw new Error(`未找到样式插件 (${id})`);
    plugin.enabled = enabled;
    plugin.updatedAt = now_iso();
    if (plugin.kind === "theme") {
      if (enabled) {
        disable_themes(store, plain);
        store.activeThemeId = `plugin:${plain}`;
      } else if (store.activeThemeId === `plugin:${plain}`) store.activeThemeId = "light";
    }
  }
  write_json(STYLE_PLUGINS_KEY, store);
  return answer(store);
}

export function delete_style_plugin(id: string): StylePluginList {
  const store = load_browser_style_plugins();
  const plain = id.replace(/^plugin:/, "");
  const plugin = store.plugins.find((entry) => entry.id === plain);
  if (plugin === undefined) throw new Error(`未找到要删除的插件 (${id})`);
  if (plugin.builtin) throw new Error("内置预设主题与官方样式插件不可删除，可直接关闭启用开关");
  store.plugins = store.plugins.filter((entry) => entry.id !== plain);
  if (store.activeThemeId === `plugin:${plain}`) store.activeThemeId = "light";
  write_json(STYLE_PLUGINS_KEY, store);
  return answer(store);
}

const THEME_CSS_NAME = /\.theme\.css$/i;

function base_name(filename: string): string {
  const name = filename.split(/[\\/]/).pop() ?? "";
  return name.replace(
    /(\.quirlo-theme\.json|\.vorpen-theme\.json|\.theme\.css|\.css|\.json)$/i,
    "",
  );
}

function header_fields(css: string): Record<string, string> {
  const fields: Record<string, string> = {};
  const comment = /\/\*([\s\S]*?)\*\//.exec(css)?.[1] ?? "";
  for (const line of comment.split("\n")) {
    const match = /^\s*\*?\s*@([A-Za-z]+)\s*:\s*(.*?)\s*$/.exec(line);
    if (match !== null) fields[(match[1] ?? "").toLowerCase()] = match[2] ?? "";
  }
  return fields;
}

function mode_of(value: unknown): string {
  const mode = typeof value === "string" ? value.toLowerCase() : "";
  return mode === "dark" || mode === "sepia" ? mode : "light";
}

export function import_style_plugin_content(filename: string, content: string): StylePlugin {
  const base = base_name(filename);
  if (/\.json$/i.test(filename) || content.trim().startsWith("{")) {
    let theme: Record<string, unknown> = {};
    try {
      const parsed: unknown = JSON.parse(content);
      if (is_record(parsed)) theme = parsed;
    } catch {
      // An unreadable description imports as an empty theme named after its file.
    }
    const text = (key: string) => trimmed(theme[key]);
    return save_style_plugin({
      id: text("id") ?? (base ? style_plugin_slug(base) : "imported-theme"),
      kind: theme.kind === "snippet" ? "snippet" : "theme",
      name: text("name") ?? (base || "导入主题插件"),
      author: text("author") ?? "Community",
      version: text("version") ?? "1.0.0",
      description: text("description") ?? `从 ${filename} 导入的主题插件`,
      baseMode: mode_of(theme.baseMode ?? theme.base_mode),
      enabled: theme.enabled !== false,
      tokens: is_record(theme.tokens) ? (theme.tokens as Record<string, string>) : null,
      customCss: text("customCss") ?? text("custom_css") ?? "",
    });
  }
  const fields = header_fields(content);
  const isTheme = fields.kind === "theme" || THEME_CSS_NAME.test(filename);
  return save_style_plugin({
    id: fields.id ? style_plugin_slug(fields.id) : base ? style_plugin_slug(base) : "custom-style",
    kind: isTheme ? "theme" : "snippet",
    name: fields.name || base || "外部样式插件",
    author: fields.author || "Community",
    version: fields.version || "1.0.0",
    description: fields.description || `从 ${filename} 导入的样式插件`,
    baseMode: mode_of(fields.mode ?? fields.basemode),
    enabled: true,
    tokens: null,
    customCss: content,
  });
}

/** The file a plugin is exported as: its name, text and type. */
export function style_plugin_export(id: string): { name: string; text: string; type: string } {
  const plugin = load_browser_style_plugins().plugins.find(
    (entry) => entry.id === id.replace(/^plugin:/, ""),
  );
  if (plugin === undefined) throw new Error(`未找到样式插件 (${id})`);
  if (plugin.kind === "theme") {
    const {
      id: pluginId,
      name,
      author,
      version,
      description,
      baseMode,
      tokens,
      customCss,
    } = plugin;
    return {
      name: plugin.fileName?.endsWith(".json") ? plugin.fileName : `${plugin.id}.quirlo-theme.json`,
      text: JSON.stringify(
        {
          id: pluginId,
          kind: "theme",
          name,
          author,
          version,
          description,
          baseMode,
          tokens,
          customCss,
        },
        null,
        2,
      ),
      type: "application/json;charset=utf-8",
    };
  }
  const css = plugin.customCss ?? "";
  const header = /\/\*[\s\S]*?@name:[\s\S]*?\*\//.test(css)
    ? ""
    : [
        "/*",
        ` * @name: ${plugin.name ?? ""}`,
        ` * @author: ${plugin.author ?? ""}`,
        ` * @version: ${plugin.version ?? ""}`,
        ` * @description: ${plugin.description ?? ""}`,
        " * @kind: snippet",
        ` * @mode: ${plugin.baseMode ?? "light"}`,
        " */",
        "",
        "",
      ].join("\n");
  return {
    name: plugin.fileName || `${plugin.id}.css`,
    text: header + css,
    type: "text/css;charset=utf-8",
  };
}
