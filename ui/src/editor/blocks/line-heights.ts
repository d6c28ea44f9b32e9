// Heights of wrapped text-area lines for the line-number gutter. Each distinct line is measured once
// per geometry (inner width and text settings); the cache is bounded.

export const MAX_CACHED_LINES = 20_000;

/** Computed-style properties that change how a line wraps. */
const TEXT_SETTINGS = [
  "fontFamily",
  "fontSize",
  "fontWeight",
  "fontStyle",
  "letterSpacing",
  "wordSpacing",
  "lineHeight",
  "tabSize",
  "wordBreak",
  "overflowWrap",
] as const;

export type TextSettings = Record<(typeof TEXT_SETTINGS)[number], string>;

export function text_settings(style: CSSStyleDeclaration): TextSettings {
  const settings = {} as TextSettings;
  for (const name of TEXT_SETTINGS) settings[name] = style[name];
  return settings;
}

/** The width lines wrap at: the element's width without its horizontal padding. */
export function inner_width(element: HTMLElement, style: CSSStyleDeclaration): number {
  const padding = (parseFloat(style.paddingLeft) || 0) + (parseFloat(style.paddingRight) || 0);
  return Math.max(0, element.clientWidth - padding);
}

export function geometry_key(width: number, settings: TextSettings): string {
  return JSON.stringify([width, ...TEXT_SETTINGS.map((name) => settings[name])]);
}

export function text_lines(text: string): string[] {
  return text.split("\n");
}

export class LineHeightCache {
  private key = "";
  private readonly heights = new Map<string, number>();

  clear(): void {
    this.heights.clear();
  }

  /** The height of every line, measuring only lines this geometry has not seen. */
  heights_for(key: string, lines: readonly string[], measure: (line: string) => number): number[] {
    if (key !== this.key || this.heights.size > MAX_CACHED_LINES) {
      this.key = key;
      this.heights.clear();
    }
    return lines.map((line) => {
      let height = this.heights.get(line);
      if (height === undefined) {
        height = measure(line);
        this.heights.set(line, height);
      }
      return height;
    });
  }
}

/** A new list replaces the shown one only when a height moved by half a pixel or more. */
export function heights_changed(shown: readonly number[], next: readonly number[]): boolean {
  if (shown.length !== next.length) return true;
  return next.some((height, index) => Math.abs(height - (shown[index] ?? 0)) >= 0.5);
}

/**
 * An off-screen element laid out like the text area's content, for measuring lines. It is made on
 * the first measurement, so a geometry whose lines are all cached costs nothing.
 */
export function create_line_probe(
  width: number,
  settings: TextSettings,
): { measure: (line: string) => number; dispose: () => void } {
  let probe: HTMLDivElement | null = null;
  const make = () => {
    const element = document.createElement("div");
    Object.assign(element.style, settings, {
      position: "absolute",
      left: "-10000px",
      top: "0",
      visibility: "hidden",
      whiteSpace: "pre-wrap",
      boxSizing: "content-box",
      padding: "0",
      border: "0",
      width: `${width}px`,
    });
    element.setAttribute("aria-hidden", "true");
    document.body.appendChild(element);
    return element;
  };
  return {
    measure(line) {
      probe ??= make();
      // An empty line still takes one line's height.
      probe.textContent = line === "" ? "\u200b" : line;
      return probe.getBoundingClientRect().height;
    },
    dispose: () => probe?.remove(),
  };
}
