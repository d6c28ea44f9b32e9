// Page icon values: an emoji (any text), or "lucide:" + an icon name, optionally followed by ":"
// and a "#" colour of 3 to 8 hexadecimal digits.

export const DEFAULT_PAGE_ICON = "📄";
export const DEFAULT_DATABASE_ICON = "🗃️";

const LINE_ICON = /^lucide:([A-Za-z0-9]+)(?::(.*))?$/;
const COLOUR = /^#[0-9a-fA-F]{3,8}$/;

export interface LineIcon {
  name: string;
  colour: string | null;
}

/** The line icon of a value, or null for an emoji or blank value. A malformed colour is dropped. */
export function parse_page_icon(value: string | null | undefined): LineIcon | null {
  const match = LINE_ICON.exec((value ?? "").trim());
  if (match?.[1] === undefined) return null;
  const colour = match[2] !== undefined && COLOUR.test(match[2]) ? match[2] : null;
  return { name: match[1], colour };
}

export function make_page_icon(name: string, colour?: string | null): string {
  return colour ? `lucide:${name}:${colour}` : `lucide:${name}`;
}

export function is_page_icon_glyph(value: string | null | undefined): boolean {
  return parse_page_icon(value) !== null;
}

/** The icon as text: line icons and blank values give the fallback. */
export function page_icon_text(value: string | null | undefined, fallback = DEFAULT_PAGE_ICON) {
  const icon = (value ?? "").trim();
  return icon === "" || is_page_icon_glyph(icon) ? fallback : icon;
}

export function default_icon_for(pageType: string): string {
  return pageType === "database" ? DEFAULT_DATABASE_ICON : DEFAULT_PAGE_ICON;
}

const EMOJI = /^\p{Emoji}/u;
const EMOJI_SHOWN = /^\p{Emoji_Presentation}|\uFE0F|\u20E3/u;

/**
 * A title line as pages are written out ("📄 Plan"): its leading emoji is the page's icon when a
 * space and a title follow it. Null icon when the line has none.
 */
export function split_title_icon(line: string): { icon: string | null; title: string } {
  const shown = line.trim();
  const segments = new Intl.Segmenter(undefined, { granularity: "grapheme" }).segment(shown);
  const first = segments.containing(0)?.segment;
  if (first === undefined || !EMOJI.test(first) || !EMOJI_SHOWN.test(first)) {
    return { icon: null, title: shown };
  }
  const rest = shown.slice(first.length);
  if (!rest.startsWith(" ") || rest.trim() === "") return { icon: null, title: shown };
  return { icon: first, title: rest.trim() };
}
