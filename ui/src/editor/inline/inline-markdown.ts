// Inline Markdown typed at the caret: a closing mark turns the marked text into an element.
import { render_formula } from "../formula/render-formula";
import { normalize_link_href } from "./addresses";
import { closest_within, range_inside, select_range } from "./caret";
import { ZERO_WIDTH_SPACE } from "./html-text";
import { sanitize_html } from "./sanitize";
import { create_link } from "./link-element";

export type WrapKind = "code" | "bold" | "italic" | "strike" | "highlight";

export type InlineMatch =
  | { kind: WrapKind; start: number; text: string }
  | { kind: "link"; start: number; label: string; href: string }
  | { kind: "formula"; start: number; latex: string };

interface MarkRule {
  kind: WrapKind | "formula";
  pattern: RegExp;
  mark: string;
}

// Marked text starts and ends with neither a space nor the mark and holds no line feed.
const marked = (open: string, mark: string, close = open) =>
  new RegExp(`${open}([^\\s${mark}](?:[^${mark}\\n]*[^\\s${mark}])?)${close}$`);

const MARK_RULES: readonly MarkRule[] = [
  { kind: "code", pattern: /`([^`\n]+)`$/, mark: "`" },
  { kind: "bold", pattern: marked("\\*\\*", "*"), mark: "*" },
  { kind: "italic", pattern: marked("\\*", "*"), mark: "*" },
  { kind: "strike", pattern: marked("~~", "~"), mark: "~" },
  { kind: "highlight", pattern: marked("==", "="), mark: "=" },
];
const FORMULA_RULE: MarkRule = { kind: "formula", pattern: marked("\\$", "$"), mark: "$" };

function match_marks(before: string, rule: MarkRule): InlineMatch | null {
  const match = rule.pattern.exec(before);
  if (match?.[1] === undefined) return null;
  if (before[match.index - 1] === rule.mark) return null;
  return rule.kind === "formula"
    ? { kind: "formula", start: match.index, latex: match[1] }
    : { kind: rule.kind, start: match.index, text: match[1] };
}

/** Index of the opening character that balances the closing one at `close`, or -1. */
function balanced_open(text: string, close: number, open_char: string, close_char: string) {
  let depth = 0;
  for (let index = close; index >= 0; index -= 1) {
    const char = text[index];
    if (char === "\n") return -1;
    if (char === close_char) depth += 1;
    else if (char === open_char && --depth === 0) return index;
  }
  return -1;
}

function match_link(before: string): InlineMatch | null {
  if (!before.endsWith(")")) return null;
  const paren = balanced_open(before, before.length - 1, "(", ")");
  if (paren < 1 || before[paren - 1] !== "]") return null;
  const bracket = balanced_open(before, paren - 1, "[", "]");
  if (bracket < 0 || before[bracket - 1] === "!" || before[bracket - 1] === "[") return null;
  const href = normalize_link_href(before.slice(paren + 1, -1));
  if (href === "") return null;
  return { kind: "link", start: bracket, label: before.slice(bracket + 1, paren - 1), href };
}

/** The inline Markdown that ends at the end of `before`, tested in a fixed order. */
export function match_inline_markdown(before: string): InlineMatch | null {
  for (const rule of MARK_RULES) {
    const match = match_marks(before, rule);
    if (match !== null) return match;
  }
  return match_link(before) ?? match_marks(before, FORMULA_RULE);
}

const WRAP_ELEMENTS: Readonly<Record<WrapKind, readonly [string, string]>> = {
  code: ["code", ""],
  bold: ["b", ""],
  italic: ["i", ""],
  strike: ["s", ""],
  highlight: ["mark", "nb-inline-highlight"],
};

/** Renders a formula's source as inline HTML, or null when it cannot be rendered. */
export type FormulaRenderer = (latex: string) => string | null;

const render_inline_formula: FormulaRenderer = (latex) => render_formula(latex, false);

function text_element(document: Document, tag: string, className: string, text: string) {
  const element = document.createElement(tag);
  if (className !== "") element.className = className;
  element.textContent = text;
  return element;
}

function render_safely(render: FormulaRenderer, latex: string): string | null {
  try {
    return render(latex);
  } catch {
    return null;
  }
}

function build_element(document: Document, match: InlineMatch, render: FormulaRenderer) {
  if (match.kind === "link") {
    const link = create_link(document, match.href);
    const code = /^`([^`]+)`$/.exec(match.label);
    if (code?.[1] !== undefined) link.appendChild(text_element(document, "code", "", code[1]));
    else link.textContent = match.label === "" ? match.href : match.label;
    return link;
  }
  if (match.kind === "formula") {
    const formula = document.createElement("span");
    formula.className = "nb-inline-math";
    formula.setAttribute("contenteditable", "false");
    formula.setAttribute("data-latex", match.latex);
    const rendered = render_safely(render, match.latex);
    if (rendered === null) formula.textContent = match.latex;
    else formula.innerHTML = sanitize_html(rendered);
    return formula;
  }
  const [tag, className] = WRAP_ELEMENTS[match.kind];
  return text_element(document, tag, className, match.text);
}

// The elements that already give a kind of formatting; inside one, its marks only drop away.
const SAME_KIND: Readonly<Record<WrapKind, readonly string[]>> = {
  code: ["code"],
  bold: ["b", "strong"],
  italic: ["i", "em"],
  strike: ["s", "del", "strike"],
  highlight: ["mark"],
};

function already_formatted(node: Node, editable: HTMLElement, match: InlineMatch): boolean {
  if (match.kind === "link" || match.kind === "formula") return false;
  const tags = SAME_KIND[match.kind];
  return closest_within(node, editable, (element) => tags.includes(element.localName)) !== null;
}

const NO_MARKDOWN_INSIDE = (element: Element) =>
  element.localName === "code" ||
  element.localName === "a" ||
  element.classList.contains("nb-inline-math");

/**
 * Turns the inline Markdown just typed before a collapsed caret into its element, followed by a
 * zero-width space that takes the caret. True when something changed; the caller saves.
 */
export function apply_inline_markdown_at_caret(
  editable: HTMLElement,
  render: FormulaRenderer = render_inline_formula,
) {
  const range = range_inside(editable);
  if (range === null || !range.collapsed) return false;
  const node = range.startContainer;
  if (node.nodeType !== Node.TEXT_NODE) return false;
  if (closest_within(node, editable, NO_MARKDOWN_INSIDE) !== null) return false;
  const before = (node.textContent ?? "").slice(0, range.startOffset);
  if (before.length < 3) return false;
  const match = match_inline_markdown(before);
  if (match === null) return false;
  const document = editable.ownerDocument;
  const element =
    already_formatted(node, editable, match) && match.kind !== "link" && match.kind !== "formula"
      ? document.createTextNode(match.text)
      : build_element(document, match, render);
  const spacer = document.createTextNode(ZERO_WIDTH_SPACE);
  range.setStart(node, match.start);
  range.deleteContents();
  range.insertNode(spacer);
  range.insertNode(element);
  range.setStartAfter(spacer);
  range.collapse(true);
  select_range(range);
  return true;
}
