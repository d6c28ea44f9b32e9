// The editor's own settings in local storage: font size, wrapping and auto save.
import type { FileType } from "./file-types";

export const TEXT_LIMITS = { chars: 600_000, lines: 12_000 } as const;

const FONT_KEY = "quirlo.textEditor.fontSize";
const WRAP_KEY = "quirlo.textEditor.wrap";
const AUTO_SAVE_KEY = "quirlo.textEditor.autoSave";

export interface TextSettings {
  fontSize: number;
  wrap: boolean;
  autoSave: boolean;
}

function read(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

/** Wrapping defaults to on for plain text and logs, off for code. */
export function read_text_settings(type: FileType): TextSettings {
  const size = Number(read(FONT_KEY));
  const wrap = read(WRAP_KEY);
  return {
    fontSize: Number.isInteger(size) && size >= 10 && size <= 32 ? size : 14,
    wrap: wrap === null ? type.mode === "plain" || type.mode === "log" : wrap === "1",
    autoSave: read(AUTO_SAVE_KEY) !== "0",
  };
}

/** Only the changed settings are written, so a wrap left at its default keeps following the type. */
export function store_text_setting(patch: Partial<TextSettings>): void {
  try {
    if (patch.fontSize !== undefined) localStorage.setItem(FONT_KEY, String(patch.fontSize));
    if (patch.wrap !== undefined) localStorage.setItem(WRAP_KEY, patch.wrap ? "1" : "0");
    if (patch.autoSave !== undefined)
      localStorage.setItem(AUTO_SAVE_KEY, patch.autoSave ? "1" : "0");
  } catch {
    // Storage may be full or refused; the settings still hold for this editor.
  }
}
