// The drawing's natural size, and the scales it is shown at in the page and in the viewer.

export interface DiagramSize {
  width: number;
  height: number;
}

export const DEFAULT_DIAGRAM_SIZE: DiagramSize = { width: 640, height: 360 };

export interface NormalisedSvg extends DiagramSize {
  svg: string;
}

const OPENING_TAG = /<svg\b[^>]*>/i;

function attribute(tag: string, name: string): string | null {
  const match = new RegExp(`\\s${name}\\s*=\\s*(?:"([^"]*)"|'([^']*)')`, "i").exec(tag);
  return match === null ? null : (match[1] ?? match[2] ?? "");
}

/** A length in user units or pixels; percentages and other units are not a natural size. */
function length(text: string | null | undefined): number | null {
  if (text === null || text === undefined) return null;
  const match = /^\s*(\d+(?:\.\d+)?|\.\d+)\s*(px)?\s*$/i.exec(text);
  const value = match === null ? NaN : Number(match[1]);
  return Number.isFinite(value) && value > 0 ? value : null;
}

function natural_size(tag: string): DiagramSize {
  const box = (attribute(tag, "viewBox") ?? "")
    .trim()
    .split(/[\s,]+/)
    .map(Number);
  const boxWidth = box[2] ?? NaN;
  const boxHeight = box[3] ?? NaN;
  if (boxWidth > 1 && boxHeight > 1) {
    return { width: Math.round(boxWidth), height: Math.round(boxHeight) };
  }
  const maxWidth = /max-width\s*:\s*([^;]+)/i.exec(attribute(tag, "style") ?? "")?.[1];
  const width = length(maxWidth) ?? length(attribute(tag, "width"));
  const height = length(attribute(tag, "height"));
  return {
    width: Math.round(width ?? DEFAULT_DIAGRAM_SIZE.width),
    height: Math.round(height ?? DEFAULT_DIAGRAM_SIZE.height),
  };
}

/** The library sizes its drawing for the page it ran in; the widget sizes it itself. */
export function normalise_svg(svg: string): NormalisedSvg {
  const tag = OPENING_TAG.exec(svg)?.[0];
  if (tag === undefined) return { svg, ...DEFAULT_DIAGRAM_SIZE };
  const size = natural_size(tag);
  const rewritten = tag
    .replace(/\s(?:width|height)\s*=\s*(?:"[^"]*"|'[^']*')/gi, "")
    .replace(
      /\sstyle\s*=\s*(?:"([^"]*)"|'([^']*)')/i,
      (_whole, double?: string, single?: string) => {
        const style = (double ?? single ?? "").replace(/max-width\s*:[^;]*;?/gi, "").trim();
        return style === "" ? "" : ` style="${style.replace(/"/g, "&quot;")}"`;
      },
    )
    .replace(/^<svg\b/i, `<svg width="${size.width}" height="${size.height}"`);
  return { svg: svg.replace(tag, () => rewritten), ...size };
}

const SVG_NAMESPACE = "http://www.w3.org/2000/svg";

/** A standalone file: namespace declared and an XML declaration in front. */
export function svg_export_text(svg: string): string {
  let text = svg;
  const tag = OPENING_TAG.exec(text)?.[0];
  if (tag !== undefined && attribute(tag, "xmlns") === null) {
    text = text.replace(tag, () => tag.replace(/^<svg\b/i, `<svg xmlns="${SVG_NAMESPACE}"`));
  }
  if (!text.startsWith("<?xml")) text = `<?xml version="1.0" encoding="UTF-8"?>\n${text}`;
  return text;
}

function clamp(value: number, low: number, high: number): number {
  return Math.min(high, Math.max(low, value));
}

function round_to(value: number, places: number): number {
  const factor = 10 ** places;
  return Math.round(value * factor) / factor;
}

/** The width a drawing may use inside a stage of `innerWidth`. */
export function stage_width(innerWidth: number): number {
  return Math.max(180, innerWidth - 36);
}

export function stage_max_height(windowHeight: number): number {
  return Math.max(260, Math.min(680, Math.round(windowHeight * 0.68)));
}

/** Small drawings stay at 1:1; larger ones shrink to the stage. */
export function stage_fit_scale(width: number, maxHeight: number, size: DiagramSize): number {
  const scale = Math.min(1, width / size.width, maxHeight / size.height);
  return clamp(round_to(scale, 3), 0.15, 1);
}

export function shown_size(size: DiagramSize, scale: number): DiagramSize {
  return {
    width: Math.max(48, Math.round(size.width * scale)),
    height: Math.max(32, Math.round(size.height * scale)),
  };
}

const ZOOM_STEP = 15;

/** The page zoom in percent after one step out (-1) or in (+1) from `current`. */
export function stepped_zoom(current: number, direction: -1 | 1): number {
  return direction < 0 ? Math.max(25, current - ZOOM_STEP) : Math.min(300, current + ZOOM_STEP);
}

const VIEWER_SCALE_MIN = 0.2;
const VIEWER_SCALE_MAX = 4.5;

export function viewer_fit_scale(available: DiagramSize, size: DiagramSize): number {
  const scale = Math.min(available.width / size.width, available.height / size.height, 1.5);
  return clamp(round_to(scale, 3), 0.2, 2);
}

/** A viewer scale moved by `delta`, kept in range and rounded to two decimals. */
export function viewer_scale(scale: number, delta: number): number {
  return round_to(clamp(scale + delta, VIEWER_SCALE_MIN, VIEWER_SCALE_MAX), 2);
}
