// LaTeX to HTML for formula blocks and inline formulas. Never throws: KaTeX reports syntax
// errors inside its output, and anything else falls back to the source as text.
import katex from "katex";
import "katex/dist/katex.min.css";

function escape_text(text: string): string {
  return text
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;")
    .replace(/'/g, "&#39;");
}

/** HTML for `source`: display mode for formula blocks, inline mode inside text. */
export function render_formula(source: string, displayMode: boolean): string {
  try {
    return katex.renderToString(source, { displayMode, throwOnError: false });
  } catch {
    return escape_text(source);
  }
}
