// How a page cover value becomes a CSS background. Image addresses go inside url("…") as an
// escaped CSS string, so a quote or a line break in the value cannot end the string; everything
// else must be a plain background value such as a gradient swatch.
import { is_safe_token_value } from "./theme";

const IMAGE_DATA = /^data:image\/[a-z0-9.+-]+[;,]/i;

/** A CSS string body: backslash, quote and control characters escaped. */
export function css_string_escape(text: string): string {
  let escaped = "";
  for (const character of text) {
    const code = character.codePointAt(0) ?? 0;
    if (character === "\\" || character === '"') escaped += `\\${character}`;
    else if (code < 0x20 || code === 0x7f) escaped += `\\${code.toString(16)} `;
    else escaped += character;
  }
  return escaped;
}

/**
 * The `background` value for a cover, or null when the cover is empty or refused: http and https
 * addresses and `data:image/…` are drawn as images, other `data:` values are refused, and any
 * other value must pass the same check as a theme token (no `url(`, no `;{}<`).
 */
export function cover_background(value: string | null | undefined): string | null {
  const cover = (value ?? "").trim();
  if (cover === "") return null;
  const lower = cover.toLowerCase();
  if (lower.startsWith("http://") || lower.startsWith("https://") || IMAGE_DATA.test(cover)) {
    return `center / cover no-repeat url("${css_string_escape(cover)}")`;
  }
  if (lower.startsWith("data:")) return null;
  return is_safe_token_value(cover) ? cover : null;
}
