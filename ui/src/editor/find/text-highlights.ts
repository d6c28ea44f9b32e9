// Text highlights painted through the browser's custom highlight registry. Several editors can be
// mounted at once (main page, split pane), each under its own key; the browser holds one
// highlight per name made of the ranges of all editors.

export type TextHighlightName = "nb-find" | "nb-find-current" | "nb-tag";

const NAMES: readonly TextHighlightName[] = ["nb-find", "nb-find-current", "nb-tag"];

/** The part of the browser's registry used here; absent where the browser has none. */
export interface HighlightTarget {
  set(name: string, ranges: readonly AbstractRange[]): void;
  delete(name: string): void;
}

function browser_target(): HighlightTarget | null {
  const registry = typeof CSS !== "undefined" ? CSS.highlights : undefined;
  if (registry === undefined || typeof Highlight === "undefined") return null;
  return {
    set: (name, ranges) => registry.set(name, new Highlight(...ranges)),
    delete: (name) => registry.delete(name),
  };
}

export class TextHighlightRegistry {
  private readonly byName = new Map<TextHighlightName, Map<string, readonly AbstractRange[]>>();

  constructor(private readonly target: () => HighlightTarget | null = browser_target) {}

  /** Replaces the ranges `editorKey` holds under `name`; an empty list removes them. */
  set(name: TextHighlightName, editorKey: string, ranges: readonly AbstractRange[]): void {
    const editors = this.byName.get(name) ?? new Map<string, readonly AbstractRange[]>();
    if (ranges.length === 0 && !editors.has(editorKey)) return;
    if (ranges.length === 0) editors.delete(editorKey);
    else editors.set(editorKey, ranges);
    this.byName.set(name, editors);
    this.publish(name, editors);
  }

  /** Removes everything the editor holds, under every name (the editor unmounted). */
  clear_editor(editorKey: string): void {
    for (const name of NAMES) this.set(name, editorKey, []);
  }

  private publish(name: TextHighlightName, editors: Map<string, readonly AbstractRange[]>): void {
    const target = this.target();
    if (target === null) return;
    const ranges = [...editors.values()].flat();
    if (ranges.length === 0) target.delete(name);
    else target.set(name, ranges);
  }
}

/** The one registry of the window. */
export const text_highlights = new TextHighlightRegistry();
