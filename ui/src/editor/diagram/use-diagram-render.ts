// Renders the source 60 ms after its last change; a newer change cancels the pending start and
// drops whatever an older request still brings back.
import { useEffect, useState } from "react";
import { mermaid_error_text, mermaid_renderer, type DiagramTheme } from "./mermaid-renderer";
import { normalise_svg, type NormalisedSvg } from "./svg-size";

export const RENDER_DELAY_MS = 60;

export interface DiagramRender {
  drawing: NormalisedSvg | null;
  error: string | null;
}

export interface DiagramRenderer {
  render(source: string, theme: DiagramTheme): Promise<string>;
}

const EMPTY: DiagramRender = { drawing: null, error: null };

export function useDiagramRender(
  source: string,
  theme: DiagramTheme,
  renderer: DiagramRenderer = mermaid_renderer,
): DiagramRender {
  const [state, setState] = useState<DiagramRender>(EMPTY);
  const blank = source.trim() === "";
  if (blank && state !== EMPTY) setState(EMPTY);

  useEffect(() => {
    if (blank) return;
    let current = true;
    const timer = setTimeout(() => {
      renderer.render(source, theme).then(
        (svg) => {
          if (current) setState({ drawing: normalise_svg(svg), error: null });
        },
        (error: unknown) => {
          // The last good drawing stays under the error.
          if (current) setState((previous) => ({ ...previous, error: mermaid_error_text(error) }));
        },
      );
    }, RENDER_DELAY_MS);
    return () => {
      current = false;
      clearTimeout(timer);
    };
  }, [source, theme, blank, renderer]);

  return blank ? EMPTY : state;
}
