// The user's own fonts: the configuration in the setting "appearance.customFonts", the rules for
// what the user typed (a file path or a family name), and the font registered in the document
// under one family, "QuirloUserCustomFont".
import { load_custom_font_file } from "../lib/commands/shell";

export const CUSTOM_FONTS_SETTING = "appearance.customFonts";
export const CUSTOM_FONT_FAMILY = "QuirloUserCustomFont";
export const FONT_FALLBACK =
  '"Inter", -apple-system, BlinkMacSystemFont, "Segoe UI", "PingFang SC", "Hiragino Sans GB", "Microsoft YaHei", "Noto Sans CJK SC", sans-serif';

export interface CustomFont {
  id: string;
  name: string;
  path: string;
  portable: boolean;
  addedAt: string;
}

export interface CustomFontConfig {
  activeId: string | null;
  applyGlobalUi: boolean;
  fonts: CustomFont[];
}

export const EMPTY_FONT_CONFIG: CustomFontConfig = {
  activeId: null,
  applyGlobalUi: false,
  fonts: [],
};

/** Trims and unwraps quotes a pasted path often carries. */
export function clean_font_text(text: string): string {
  let value = text.trim();
  while (value.length >= 2 && (value[0] === '"' || value[0] === "'") && value.at(-1) === value[0]) {
    value = value.slice(1, -1).trim();
  }
  return value.replace(/^["']+|["']+$/g, "");
}

const FONT_EXTENSION = /\.(ttf|otf|woff2?|ttc)$/i;

export function is_font_path(text: string): boolean {
  return (
    /[/\\]/.test(text) ||
    /^[a-zA-Z]:/.test(text) ||
    text.startsWith("~") ||
    text.startsWith("file://") ||
    FONT_EXTENSION.test(text)
  );
}

export function font_display_name(text: string): string {
  const cleaned = clean_font_text(text);
  if (cleaned === "") return "自定义字体";
  if (!is_font_path(cleaned)) return cleaned;
  const last =
    cleaned
      .split(/[/\\]/)
      .filter((part) => part !== "")
      .at(-1) ?? cleaned;
  return last.replace(FONT_EXTENSION, "") || "自定义字体";
}

export function read_font_config(value: string | undefined): CustomFontConfig {
  let parsed: unknown;
  try {
    parsed = value === undefined || value === "" ? null : JSON.parse(value);
  } catch {
    parsed = null;
  }
  if (typeof parsed !== "object" || parsed === null) return EMPTY_FONT_CONFIG;
  const source = parsed as Record<string, unknown>;
  const fonts: CustomFont[] = [];
  for (const item of Array.isArray(source.fonts) ? source.fonts : []) {
    if (typeof item !== "object" || item === null) continue;
    const font = item as Record<string, unknown>;
    const path = typeof font.path === "string" ? clean_font_text(font.path) : "";
    if (typeof font.id !== "string" || path === "") continue;
    fonts.push({
      id: font.id,
      name: typeof font.name === "string" && font.name !== "" ? font.name : font_display_name(path),
      path,
      portable: font.portable === true,
      addedAt: typeof font.addedAt === "string" ? font.addedAt : new Date().toISOString(),
    });
  }
  const named = fonts.some((font) => font.id === source.activeId);
  return {
    activeId: named ? (source.activeId as string) : (fonts[0]?.id ?? null),
    applyGlobalUi: source.applyGlobalUi === true,
    fonts,
  };
}

/** The CSS family list of a font the system has installed under that name. */
export function family_list_for_name(name: string): string {
  const safe = name.replace(/["\\;{}<>]/g, "").trim();
  if (safe === "") throw new Error("字体名称格式无效");
  return `"${safe}", ${FONT_FALLBACK}`;
}

const CUSTOM_FAMILY_LIST = `"${CUSTOM_FONT_FAMILY}", ${FONT_FALLBACK}`;

// Bytes of fonts chosen in a browser file input, by file name.
const chosenFiles = new Map<string, ArrayBuffer>();
// Each path is read and decoded once; switching back to it reuses the face.
const loadedFaces = new Map<string, FontFace>();

export function remember_chosen_font(name: string, bytes: ArrayBuffer): void {
  chosenFiles.set(name, bytes);
}

async function font_bytes(path: string): Promise<ArrayBuffer | Uint8Array<ArrayBuffer>> {
  return chosenFiles.get(path) ?? (await load_custom_font_file(path));
}

/**
 * Makes the font usable and answers its CSS family list: a family name as it is, a path as the
 * one registered family "QuirloUserCustomFont", replacing the font registered before.
 */
export async function load_font(text: string): Promise<string> {
  const cleaned = clean_font_text(text);
  if (cleaned === "") throw new Error("请输入字体文件路径或字体名称");
  if (!is_font_path(cleaned)) return family_list_for_name(cleaned);
  if (typeof FontFace === "undefined" || typeof document.fonts === "undefined") {
    throw new Error("当前运行环境不支持 FontFace 动态字体加载");
  }
  let face = loadedFaces.get(cleaned);
  if (face === undefined) {
    const bytes = await font_bytes(cleaned);
    if (!(bytes instanceof ArrayBuffer) && !(bytes instanceof Uint8Array)) {
      throw new Error("字体数据格式异常，请确认文件未损坏");
    }
    face = await new FontFace(CUSTOM_FONT_FAMILY, bytes).load();
    loadedFaces.set(cleaned, face);
  }
  for (const other of [...document.fonts]) {
    if (other.family.replace(/"/g, "") === CUSTOM_FONT_FAMILY && other !== face) {
      document.fonts.delete(other);
    }
  }
  document.fonts.add(face);
  return CUSTOM_FAMILY_LIST;
}

/** Sets `--font-custom` (and `--font-sans` when the custom style rules the whole interface). */
export async function apply_custom_fonts(config: CustomFontConfig, custom: boolean): Promise<void> {
  const root = document.documentElement.style;
  const active = config.fonts.find((font) => font.id === config.activeId) ?? config.fonts[0];
  if (active === undefined) {
    root.removeProperty("--font-custom");
    root.removeProperty("--font-sans");
    return;
  }
  const family = await load_font(active.path).catch(() => CUSTOM_FAMILY_LIST);
  root.setProperty("--font-custom", family);
  if (custom && config.applyGlobalUi) root.setProperty("--font-sans", family);
  else root.removeProperty("--font-sans");
}
