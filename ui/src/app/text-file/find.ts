// Find and replace over the whole text: the pattern from the query and its switches, the bounded
// list of matches, the count text and stepping from the cursor.

export const MATCH_LIMIT = 10_000;

export interface FindOptions {
  query: string;
  caseSensitive: boolean;
  regex: boolean;
  wholeWord: boolean;
}

export interface Match {
  from: number;
  to: number;
}

export interface FindResult {
  matches: Match[];
  /** The limit stopped the count. */
  capped: boolean;
  invalid: boolean;
}

const escape = (text: string) => text.replace(/[.*+?^${}()|[\]\\/-]/g, "\\$&");

/** The expression for the query, or null when the query is empty or does not compile. */
export function find_pattern(options: FindOptions): RegExp | null | "invalid" {
  if (options.query === "") return null;
  let source = options.regex ? options.query : escape(options.query);
  if (options.wholeWord) source = `\\b(?:${source})\\b`;
  try {
    return new RegExp(source, options.caseSensitive ? "gmu" : "gimu");
  } catch {
    return "invalid";
  }
}

export function find_matches(text: string, options: FindOptions): FindResult {
  const pattern = find_pattern(options);
  if (pattern === "invalid") return { matches: [], capped: false, invalid: true };
  if (pattern === null) return { matches: [], capped: false, invalid: false };
  const matches: Match[] = [];
  let capped = false;
  for (const found of text.matchAll(pattern)) {
    if (found[0] === "") continue;
    if (matches.length >= MATCH_LIMIT) {
      capped = true;
      break;
    }
    matches.push({ from: found.index, to: found.index + found[0].length });
  }
  return { matches, capped, invalid: false };
}

export function count_text(options: FindOptions, result: FindResult, current: number | null) {
  if (options.query === "") return "";
  if (result.invalid) return "正则表达式有误";
  if (result.matches.length === 0) return "没有结果";
  const plus = result.capped ? "+" : "";
  if (current !== null) return `${current + 1} / ${result.matches.length}${plus}`;
  return `共 ${result.matches.length} 处${plus}`;
}

/** The next match starting at or after `at`, or the last ending at or before it; wraps around. */
export function step_match(matches: readonly Match[], at: number, forward: boolean): number | null {
  if (matches.length === 0) return null;
  if (forward) {
    const index = matches.findIndex((match) => match.from >= at);
    return index < 0 ? 0 : index;
  }
  for (let index = matches.length - 1; index >= 0; index -= 1) {
    if ((matches[index] as Match).to <= at) return index;
  }
  return matches.length - 1;
}

/** "$$", "$&", "$1" … "$99" and "$<name>" of a replacement, filled from one match. */
function expand(template: string, found: RegExpExecArray): string {
  return template.replace(/\$(\$|&|\d{1,2}|<([^>]*)>)/g, (whole, token: string, name?: string) => {
    if (token === "$") return "$";
    if (token === "&") return found[0];
    if (name !== undefined) return found.groups?.[name] ?? "";
    const group = Number(token);
    return group >= 1 && group < found.length ? (found[group] ?? "") : whole;
  });
}

/** The text that replaces one match: with expressions, "$1" and the like refer to its groups. */
export function replacement_for(
  text: string,
  match: Match,
  options: FindOptions,
  replacement: string,
): string {
  if (!options.regex) return replacement;
  const pattern = find_pattern(options);
  if (pattern === null || pattern === "invalid") return replacement;
  // Matched again in place, so anchors and look-arounds see the same context.
  const sticky = new RegExp(pattern.source, pattern.flags.replace("g", "") + "y");
  sticky.lastIndex = match.from;
  const found = sticky.exec(text);
  return found === null ? replacement : expand(replacement, found);
}

/** Every collected match replaced in one pass. */
export function replace_all(
  text: string,
  matches: readonly Match[],
  options: FindOptions,
  replacement: string,
): string {
  let out = "";
  let last = 0;
  for (const match of matches) {
    out += text.slice(last, match.from) + replacement_for(text, match, options, replacement);
    last = match.to;
  }
  return out + text.slice(last);
}
