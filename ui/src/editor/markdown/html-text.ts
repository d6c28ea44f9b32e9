// Small HTML text rules of the Markdown converters: attributes, nested elements, code spans.
import { decode_entities } from "../model/block-text";

/** The decoded value of attribute `name` in an opening tag, or null when it is absent. */
export function attribute_value(tag: string, name: string): string | null {
  const pattern = new RegExp(`\\s${name}\\s*=\\s*(?:"([^"]*)"|'([^']*)'|([^\\s"'>]+))`, "i");
  const match = pattern.exec(tag);
  if (match === null) return null;
  return decode_entities(match[1] ?? match[2] ?? match[3] ?? "");
}

/** The index just past the element's end tag, counting nested elements of the same name. */
function element_end(html: string, openEnd: number, tag: string): number {
  const pattern = new RegExp(`<(/?)${tag}\\b[^>]*>`, "gi");
  pattern.lastIndex = openEnd;
  let depth = 1;
  for (let match = pattern.exec(html); match !== null; match = pattern.exec(html)) {
    depth += match[1] === "/" ? -1 : 1;
    if (depth === 0) return pattern.lastIndex;
  }
  return html.length;
}

/** A run of backticks longer than any inside `text`, so the code span cannot end early. */
export function backtick_span(text: string): string {
  const longest = Math.max(0, ...(text.match(/`+/g) ?? []).map((run) => run.length));
  const fence = "`".repeat(longest + 1);
  const pad = text.startsWith("`") || text.endsWith("`") ? " " : "";
  return `${fence}${pad}${text}${pad}${fence}`;
}

const FORMULA_OPEN = /<span\b[^>]*\sdata-latex\s*=[^>]*>/i;

/** Each inline formula element (with its rendered content) replaced by `replace(source, element)`. */
export function replace_formulas(
  html: string,
  replace: (source: string, element: string) => string,
): string {
  let out = "";
  let rest = html;
  for (let match = FORMULA_OPEN.exec(rest); match !== null; match = FORMULA_OPEN.exec(rest)) {
    const end = element_end(rest, match.index + match[0].length, "span");
    const source = attribute_value(match[0], "data-latex") ?? "";
    out += rest.slice(0, match.index) + replace(source, rest.slice(match.index, end));
    rest = rest.slice(end);
  }
  return out + rest;
}

/** Percent-decoded text, or the text unchanged when it is not valid percent-encoding. */
export function percent_decoded(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}
