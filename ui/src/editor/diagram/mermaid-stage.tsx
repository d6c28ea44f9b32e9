// The drawing area: sized to fit the page, or at the chosen zoom.
import { useEffect, useState, type CSSProperties } from "react";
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
  showHint: boolean;
  scale: number;
  fit: boolean;
  /** In the preview view the stage takes focus. */
  focusable: boolean;
  /** Double-click or Enter opens the source; null when it cannot. */
  onOpenSource: (() => void) | null;
}

export function MermaidStage({
  stageRef,
  drawing,
  showHint,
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
      onDoubleClick={onOpenSource ?? undefined}
      onKeyDown={(event) => {
        if (event.key !== "Enter" || event.target !== event.currentTarget) return;
        if (onOpenSource === null) return;
        event.preventDefault();
        onOpenSource();
      }}
    >
      {drawing !== null && (
        <div
          className="nb-mermaid-svg"
          style={style}
          dangerouslySetInnerHTML={{ __html: drawing.svg }}
        />
      )}
      {drawing === null && showHint && (
        <div className="nb-mermaid-hint">
          在左侧输入 Mermaid 代码或点击上方「预设模板」一键生成架构图
        </div>
      )}
    </div>
  );
}
