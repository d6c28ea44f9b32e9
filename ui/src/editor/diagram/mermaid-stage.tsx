// The drawing area: sized to fit the page, or at the chosen zoom.
import { useEffect, useState, type CSSProperties, type KeyboardEvent } from "react";
import {
  shown_size,
  stage_max_height,
  stage_width,
  type DiagramSize,
  type NormalisedSvg,
} from "./svg-size";

export interface StageRoom {
  width: number;
  maxHeight: number;
}

/** The width and height a drawing may take inside `stage`, followed as page and window change. */
export function useStageRoom(stage: HTMLElement | null): StageRoom {
  const [innerWidth, setInnerWidth] = useState(0);
  const [windowHeight, setWindowHeight] = useState(() => window.innerHeight);

  useEffect(() => {
    if (stage === null) return;
    const observer = new ResizeObserver(() => setInnerWidth(stage.clientWidth));
    observer.observe(stage);
    return () => observer.disconnect();
  }, [stage]);

  useEffect(() => {
    const on_resize = () => setWindowHeight(window.innerHeight);
    window.addEventListener("resize", on_resize);
    return () => window.removeEventListener("resize", on_resize);
  }, []);

  return { width: stage_width(innerWidth), maxHeight: stage_max_height(windowHeight) };
}

interface MermaidStageProps {
  stageRef: (element: HTMLDivElement | null) => void;
  drawing: NormalisedSvg | null;
  /** Shown while there is no drawing; null for none. */
  hint: string | null;
  scale: number;
  fit: boolean;
  /** In the preview view the stage takes focus. */
  focusable: boolean;
  /** Double-click or Enter opens the source, a typed character opens it with that character
   *  added; null when it cannot. */
  onOpenSource: ((typed?: string) => void) | null;
}

/** A key that types one character, not a chord or a named key. */
function typed_character(event: KeyboardEvent): string | null {
  if (event.ctrlKey || event.metaKey || event.altKey || event.nativeEvent.isComposing) return null;
  return [...event.key].length === 1 ? event.key : null;
}

export function MermaidStage({
  stageRef,
  drawing,
  hint,
  scale,
  fit,
  focusable,
  onOpenSource,
}: MermaidStageProps) {
  const size: DiagramSize | null = drawing === null ? null : shown_size(drawing, scale);
  const style =
    size === null
      ? undefined
      : ({ "--mmd-w": `${size.width}px`, "--mmd-h": `${size.height}px` } as CSSProperties);
  return (
    <div
      ref={stageRef}
      className={`nb-mermaid-stage ${fit ? "is-fit-width" : "is-custom-zoom"}`}
      tabIndex={focusable ? 0 : undefined}
      onDoubleClick={onOpenSource === null ? undefined : () => onOpenSource()}
      onKeyDown={(event) => {
        if (event.target !== event.currentTarget || onOpenSource === null) return;
        const typed = typed_character(event);
        if (event.key !== "Enter" && typed === null) return;
        event.preventDefault();
        onOpenSource(typed ?? undefined);
      }}
    >
      {drawing !== null && (
        <div
          className="nb-mermaid-svg"
          style={style}
          dangerouslySetInnerHTML={{ __html: drawing.svg }}
        />
      )}
      {drawing === null && hint !== null && <div className="nb-mermaid-hint">{hint}</div>}
    </div>
  );
}
