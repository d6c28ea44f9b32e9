// Markdown-like marks that change a block's type: typed at the start of a block (checked on every
// input) or standing alone when Enter is pressed.
import type { BlockProps } from "../../lib/types";
import { normalize_code_language } from "./block-text";

/** A conversion found in the text before the caret or in the whole block. */
export interface BlockConversion {
  type: string;
  content?: string;
  props?: BlockProps;
}

export interface TypedShortcut extends BlockConversion {
  /** Characters to delete before the caret. */
  removeCount: number;
  /** Three bare backticks convert at once: the space that usually ends the mark comes next. */
  markSpaceFollows?: boolean;
}

// "One space" is any white space, which in JavaScript includes the no-break space.
const FENCE = "```";
const LANGUAGE = "[A-Za-z0-9_+#.-]*";
const IMAGE_ADDRESS = String.raw`(?:https?:\/\/|data:image\/)[^\s)]*`;
const IMAGE_MARK = String.raw`!\[([^\]\n]*)\]\((${IMAGE_ADDRESS})\)`;

type TypedConversion = BlockConversion & { markSpaceFollows?: boolean };

const TYPED_WHOLE: readonly [RegExp, (match: RegExpExecArray) => TypedConversion][] = [
  [/^---\s?$/, () => ({ type: "divider" })],
  [new RegExp(`^${FENCE}(${LANGUAGE})\\s$`), (match) => fence(match[1] ?? "")],
  [new RegExp(`^${FENCE}$`), () => ({ ...fence(""), markSpaceFollows: true })],
  [/^\$\$\s$/, () => ({ type: "math", content: "" })],
  [/^\$\$([^$\n]+)\$\$\s$/, (match) => ({ type: "math", content: (match[1] ?? "").trim() })],
  [new RegExp(`^${IMAGE_MARK}\\s$`), (match) => image(match)],
];

// Marks that keep the text after the caret; only the mark itself is removed.
const TYPED_MARKS: readonly [string, BlockConversion][] = [
  ["# ", { type: "heading1" }],
  ["## ", { type: "heading2" }],
  ["### ", { type: "heading3" }],
  ["- ", { type: "bullet" }],
  ["* ", { type: "bullet" }],
  ["+ ", { type: "bullet" }],
  ["1. ", { type: "numbered" }],
  ["[] ", { type: "todo", props: { checked: false } }],
  ["[ ] ", { type: "todo", props: { checked: false } }],
  ["[x] ", { type: "todo", props: { checked: true } }],
  ["[X] ", { type: "todo", props: { checked: true } }],
  ["> ", { type: "quote" }],
];

function fence(language: string): BlockConversion {
  const normalized = language === "" ? "typescript" : normalize_code_language(language);
  if (normalized === "mermaid") {
    return { type: "mermaid", content: "", props: { mermaidView: "split" } };
  }
  return { type: "code", content: "", props: { language: normalized, wordWrap: true } };
}

function image(match: RegExpExecArray): BlockConversion {
  return {
    type: "image",
    content: "",
    props: { caption: match[1] ?? "", url: match[2] ?? "", imageWidth: "full" },
  };
}

/** The conversion for the text between the block's start and the caret, or null. */
export function typed_block_shortcut(textBeforeCaret: string): TypedShortcut | null {
  const text = textBeforeCaret.replace(/^\u200b+/, "");
  const zeroWidth = textBeforeCaret.length - text.length;
  for (const [pattern, convert] of TYPED_WHOLE) {
    const match = pattern.exec(text);
    if (match !== null) return { ...convert(match), removeCount: textBeforeCaret.length };
  }
  // A trailing no-break space counts as the mark's space.
  const typed = text.replace(/\u00a0$/, " ");
  for (const [mark, conversion] of TYPED_MARKS) {
    if (typed === mark) return { ...conversion, removeCount: mark.length + zeroWidth };
  }
  return null;
}

/** A pipe row that is not a separator row becomes a table with these headers. */
function table_from_row(text: string): BlockConversion | null {
  if (text.length <= 2 || !text.startsWith("|") || !text.endsWith("|")) return null;
  const cells = text
    .slice(1, -1)
    .split("|")
    .map((cell) => cell.trim());
  if (cells.every((cell) => /^:?-{2,}:?$/.test(cell))) return null;
  if (cells.every((cell) => cell === "")) return null;
  // An empty header cell stays empty: the cell shows its "列 N" placeholder.
  const empty = () => cells.map(() => "");
  return { type: "table", content: "", props: { headers: cells, rows: [empty(), empty()] } };
}

/** The conversion Enter makes of a block whose whole text is a mark, or null. */
export function enter_block_shortcut(blockText: string): BlockConversion | null {
  const text = blockText.replace(/\u200b/g, "").trim();
  if (text === "$$") return { type: "math", content: "" };
  const formula = /^\$\$([\s\S]*)\$\$$/.exec(text);
  if (formula !== null) return { type: "math", content: (formula[1] ?? "").trim() };
  const picture = new RegExp(`^${IMAGE_MARK}$`).exec(text);
  if (picture !== null) return image(picture);
  const code = new RegExp(`^${FENCE}(${LANGUAGE})$`).exec(text);
  if (code !== null) return fence(code[1] ?? "");
  return table_from_row(text);
}

// Blocks made by three bare backticks whose next typed space is still part of the mark.
const awaiting_mark_space = new Set<string>();

export function expect_mark_space(blockId: string): void {
  awaiting_mark_space.add(blockId);
}

/** True once for a block made by bare backticks when the key right after is a space. */
export function take_mark_space(blockId: string, key: string): boolean {
  const awaited = awaiting_mark_space.delete(blockId);
  return awaited && key === " ";
}
