// Lookup of interface texts in the English dictionary: exact keys first, then the keys with
// placeholders as anchored patterns, the one with the most fixed text first.

/** Chinese for the translator's purpose: any character in U+3400–U+9FFF. */
const CHINESE = /[\u3400-\u9fff]/;

export function is_chinese(text: string): boolean {
  return CHINESE.test(text);
}

interface Pattern {
  /** The longest fixed piece of the key: a text without it cannot match, no regex needed. */
  anchor: string;
  regex: RegExp;
  /** Placeholder numbers in the order the groups capture them. */
  slots: number[];
  english: string;
}

export interface Lookup {
  exact: Map<string, string>;
  patterns: Pattern[];
}

const PLACEHOLDER = /\{(\d)\}/g;

function escape_regex(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

function pattern_of(key: string, english: string): Pattern & { literal: number } {
  const slots: number[] = [];
  let source = "";
  let last = 0;
  for (const match of key.matchAll(PLACEHOLDER)) {
    source += escape_regex(key.slice(last, match.index));
    source += "([\\s\\S]*?)";
    slots.push(Number(match[1]));
    last = match.index + match[0].length;
  }
  source = `^${source}${escape_regex(key.slice(last))}$`;
  const pieces = key.split(/\{\d\}/);
  const anchor = pieces.reduce((longest, piece) =>
    piece.length > longest.length ? piece : longest,
  );
  const literal = pieces.join("").length;
  return { anchor, regex: new RegExp(source), slots, english, literal };
}

export function build_lookup(dictionary: Readonly<Record<string, string>>): Lookup {
  const exact = new Map<string, string>();
  const patterns: (Pattern & { literal: number })[] = [];
  for (const [key, english] of Object.entries(dictionary)) {
    if (/\{\d\}/.test(key)) patterns.push(pattern_of(key, english));
    else exact.set(key, english);
  }
  // The key with the most fixed text is the most specific: "{0}：{1}" must not shadow "状态：{0}".
  patterns.sort((a, b) => b.literal - a.literal);
  return {
    exact,
    patterns: patterns.map(({ anchor, regex, slots, english }) => ({
      anchor,
      regex,
      slots,
      english,
    })),
  };
}

/**
 * The first pattern whose English is free of Chinese wins; failing that, the first that changed
 * anything, so a pass-through key like "{0} ({1})" never hides a better one.
 */
function match_pattern(lookup: Lookup, text: string, nested: boolean): string | undefined {
  let partial: string | undefined;
  for (const pattern of lookup.patterns) {
    if (!text.includes(pattern.anchor)) continue;
    const match = pattern.regex.exec(text);
    if (match === null) continue;
    const captured = new Map<number, string>();
    pattern.slots.forEach((slot, index) => {
      const part = match[index + 1] ?? "";
      captured.set(slot, nested ? (lookup_trimmed(lookup, part, false) ?? part) : part);
    });
    const english = pattern.english.replace(
      PLACEHOLDER,
      (whole, slot: string) => captured.get(Number(slot)) ?? whole,
    );
    if (!is_chinese(english)) return english;
    if (english !== text) partial ??= english;
  }
  return partial;
}

/** A captured part keeps its own white space; only its trimmed core is looked up. */
function lookup_trimmed(lookup: Lookup, text: string, nested: boolean): string | undefined {
  const core = text.trim();
  if (core === "" || !is_chinese(core)) return undefined;
  const english = lookup.exact.get(core) ?? match_pattern(lookup, core, nested);
  if (english === undefined) return undefined;
  const start = text.indexOf(core);
  return text.slice(0, start) + english + text.slice(start + core.length);
}

/** The English form of `text`, white space around it kept; the text itself when none is known. */
export function translate_with(lookup: Lookup, text: string): string {
  if (text === "" || !is_chinese(text)) return text;
  return lookup_trimmed(lookup, text, true) ?? text;
}
