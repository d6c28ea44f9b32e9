// The tag rule, read the same way as the back end's tag extraction (src/tags): code points,
// Unicode white space, and "letters or digits" as Alphabetic or a number category.

export interface HashtagMatch {
  /** The tag without its "#". */
  tag: string;
  /** UTF-16 offset of the "#". */
  start: number;
  /** UTF-16 offset just after the tag. */
  end: number;
}

export const MAX_TAG_LENGTH = 50;

const WHITE_SPACE = /^\p{White_Space}$/u;
const LETTER_OR_DIGIT = /^[\p{Alphabetic}\p{Nd}\p{Nl}\p{No}]$/u;
// Characters that glue a "#" to what comes before it: addresses, paths, e-mail and the like.
const BLOCKS_TAG_START = new Set(["#", "&", "/", "\\", "_", "-", ".", "@", ":", "=", "?"]);

function starts_tag_after(previous: string): boolean {
  if (WHITE_SPACE.test(previous)) return true;
  return !LETTER_OR_DIGIT.test(previous) && !BLOCKS_TAG_START.has(previous);
}

function is_tag_character(point: string): boolean {
  return LETTER_OR_DIGIT.test(point) || point === "_" || point === "-" || point === "/";
}

function keeps_body(body: readonly string[]): boolean {
  if (body.length === 0 || body.length > MAX_TAG_LENGTH) return false;
  const text = body.join("");
  if (text.startsWith("/") || text.includes("//")) return false;
  return !/^[0-9]+$/.test(text);
}

export function find_hashtags(text: string): HashtagMatch[] {
  const points = Array.from(text);
  const found: HashtagMatch[] = [];
  let offset = 0;
  let index = 0;
  while (index < points.length) {
    const point = points[index] ?? "";
    const previous = points[index - 1];
    if (point !== "#" || (previous !== undefined && !starts_tag_after(previous))) {
      offset += point.length;
      index += 1;
      continue;
    }
    let end = index + 1;
    while (end < points.length && is_tag_character(points[end] ?? "")) end += 1;
    const run = points.slice(index + 1, end);
    const body = [...run];
    while (body.length > 0 && (body.at(-1) === "/" || body.at(-1) === "-")) body.pop();
    if (keeps_body(body)) {
      const tag = body.join("");
      found.push({ tag, start: offset, end: offset + 1 + tag.length });
    }
    offset += 1 + run.join("").length;
    index = end;
  }
  return found;
}
