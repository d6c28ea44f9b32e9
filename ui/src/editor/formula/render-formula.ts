// LaTeX to HTML for formula blocks and inline formulas. Never throws: KaTeX reports syntax
// errors inside its output, and anything else falls back to the source as text.
//
// KaTeX is the editor's largest import and most pages show no formula, so it is not part of the
// editor's code: the editor asks for it once its first page can be typed into, and a formula
// shown sooner asks for it and renders again when it has arrived.
import { useEffect, useSyncExternalStore } from "react";
import "katex/dist/katex.min.css";

type Katex = (typeof import("katex"))["default"];

let katex: Katex | null = null;
let loading: Promise<void> | null = null;
const listeners = new Set<() => void>();

/** Fetches and runs KaTeX once; a failed load is asked again by the next caller. */
export function load_formula_renderer(): Promise<void> {
  loading ??= import("katex").then(
    (module) => {
      katex = module.default;
      for (const listener of listeners) listener();
    },
    () => {
      loading = null;
    },
  );
  return loading;
}

function on_loaded(listener: () => void) {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}

const formula_renderer_loaded = () => katex !== null;

/**
 * Whether `render_formula` can render yet; the component renders again once it can, and asks for
 * KaTeX if nobody has.
 */
export function useFormulaRenderer(): boolean {
  const loaded = useSyncExternalStore(on_loaded, formula_renderer_loaded);
  useEffect(() => {
    if (!loaded) void load_formula_renderer();
  }, [loaded]);
  return loaded;
}

function escape_text(text: string): string {
  return text
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;")
    .replace(/'/g, "&#39;");
}

/**
 * HTML for `source`: display mode for formula blocks, inline mode inside text. Null until KaTeX
 * has arrived (the call asks for it).
 */
export function render_formula(source: string, displayMode: boolean): string | null {
  if (katex === null) {
    void load_formula_renderer();
    return null;
  }
  try {
    return katex.renderToString(source, { displayMode, throwOnError: false });
  } catch {
    return escape_text(source);
  }
}
