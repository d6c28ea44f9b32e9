// Text placed into block HTML.

export const ZERO_WIDTH_SPACE = "\u200b";
export const NO_BREAK_SPACE = "\u00a0";

export function escape_html(text: string): string {
  return text
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;");
}

/** Plain text as block HTML: escaped, line feeds as line breaks. */
export function plain_text_to_html(text: string): string {
  return escape_html(text.replace(/\r\n?/g, "\n")).replace(/\n/g, "<br>");
}
