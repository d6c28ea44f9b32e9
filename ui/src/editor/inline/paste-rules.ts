// What pasted clipboard content is: the tests behind the paste steps of a rich-text block.

const CODE_EDITOR = /vscode|monaco|jetbrains|white-space\s*:\s*pre/i;
const CODE_EDITOR_STRUCTURE = /<(?:h[1-6]|li|table)\b/i;
const STRUCTURE = /<(?:h[1-6]|ul|ol|table|blockquote|pre|img|hr)\b/i;
const PARAGRAPHS = /<(?:p|div)\b/gi;

/** Clipboard HTML worth turning into blocks rather than inline text. */
export function html_looks_structured(html: string): boolean {
  if (html.trim() === "") return false;
  // Code editors put every line in its own element; only real structure counts there.
  if (CODE_EDITOR.test(html) && !CODE_EDITOR_STRUCTURE.test(html)) return false;
  return STRUCTURE.test(html) || (html.match(PARAGRAPHS)?.length ?? 0) >= 2;
}

const BLOCK_START = /^(?:#{1,3} |> |- |\* |\d+\. |!\[|```|\|)/;

/** Markdown converted from clipboard HTML that makes more than one line of inline text. */
export function is_block_markdown(markdown: string): boolean {
  return markdown.includes("\n") || BLOCK_START.test(markdown);
}

const WEB_ADDRESS = /^https?:\/\/[^\s<>"]+$/;

/** The pasted text when it is exactly one web address, else null. */
export function single_web_address(text: string): string | null {
  const trimmed = text.trim();
  return WEB_ADDRESS.test(trimmed) ? trimmed : null;
}
