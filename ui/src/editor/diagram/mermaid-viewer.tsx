// The full-screen viewer: wheel zoom, drag to pan, fit to the window.
import { useEffect, useRef, useState, type MouseEvent } from "react";
import { Modal } from "../../components/modal";
import { useLatest } from "../../components/use-latest";
import { viewer_fit_scale, viewer_scale, type DiagramSize, type NormalisedSvg } from "./svg-size";

const WHEEL_STEP = 0.14;
const BUTTON_STEP = 0.2;

interface MermaidViewerProps {
  drawing: NormalisedSvg;
  kindLabel: string;
  onExport: () => void;
  onClose: () => void;
}

interface ViewState {
  fit: boolean;
  scale: number;
  x: number;
  y: number;
}

const OPENED: ViewState = { fit: true, scale: 1, x: 0, y: 0 };

/** The room the drawing may take; before the viewport is measured, the window's. */
function available_size(viewport: DiagramSize | null): DiagramSize {
  if (viewport === null) {
    return { width: window.innerWidth - 112, height: window.innerHeight - 150 };
  }
  return { width: Math.max(240, viewport.width - 96), height: Math.max(220, viewport.height - 96) };
}

export function MermaidViewer({ drawing, kindLabel, onExport, onClose }: MermaidViewerProps) {
  const viewport = useRef<HTMLDivElement>(null);
  const [viewportSize, setViewportSize] = useState<DiagramSize | null>(null);
  const [view, setView] = useState<ViewState>(OPENED);
  const [panning, setPanning] = useState(false);
  const drag = useRef({ startX: 0, startY: 0, fromX: 0, fromY: 0, moved: false });

  // In fit mode the scale follows the viewport, so window resizes re-fit.
  const fitScale = viewer_fit_scale(available_size(viewportSize), drawing);
  const scale = view.fit ? fitScale : view.scale;
  const zoom = (delta: number) =>
    setView((current) => ({ ...current, fit: false, scale: viewer_scale(scale, delta) }));
  const latest = useLatest({ onClose, zoom });

  useEffect(() => {
    const element = viewport.current;
    if (element === null) return;
    const observer = new ResizeObserver(() =>
      setViewportSize({ width: element.clientWidth, height: element.clientHeight }),
    );
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  // Escape belongs to the viewer before any other listener of the page.
  useEffect(() => {
    const on_key = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || event.isComposing) return;
      event.preventDefault();
      event.stopPropagation();
      latest.current.onClose();
    };
    window.addEventListener("keydown", on_key, true);
    return () => window.removeEventListener("keydown", on_key, true);
  }, [latest]);

  // A non-passive listener, so the wheel zooms instead of scrolling the page behind.
  useEffect(() => {
    const element = viewport.current;
    if (element === null) return;
    const on_wheel = (event: WheelEvent) => {
      event.preventDefault();
      latest.current.zoom(event.deltaY < 0 ? WHEEL_STEP : -WHEEL_STEP);
    };
    element.addEventListener("wheel", on_wheel, { passive: false });
    return () => element.removeEventListener("wheel", on_wheel);
  }, [latest]);

  useEffect(() => {
    if (!panning) return;
    const on_move = (event: globalThis.MouseEvent) => {
      const state = drag.current;
      const dx = event.clientX - state.startX;
      const dy = event.clientY - state.startY;
      if (Math.abs(dx) + Math.abs(dy) > 2) state.moved = true;
      setView((current) => ({ ...current, x: state.fromX + dx, y: state.fromY + dy }));
    };
    const on_up = () => setPanning(false);
    window.addEventListener("mousemove", on_move);
    window.addEventListener("mouseup", on_up);
    return () => {
      window.removeEventListener("mousemove", on_move);
      window.removeEventListener("mouseup", on_up);
    };
  }, [panning]);

  const start_pan = (event: MouseEvent) => {
    if (event.button !== 0) return;
    event.preventDefault();
    drag.current = {
      startX: event.clientX,
      startY: event.clientY,
      fromX: view.x,
      fromY: view.y,
      moved: false,
    };
    setPanning(true);
  };

  return (
    <Modal
      label="Mermaid 全屏架构图查看器"
      onClose={onClose}
      className="nb-mermaid-viewer"
      backdropClassName="nb-mermaid-viewer-backdrop"
    >
      <div className="nb-mermaid-viewer-header">
        <span className="nb-mermaid-viewer-title">
          {kindLabel} · 全屏查看（滚轮缩放 / 按住拖拽平移）
        </span>
        <button type="button" onClick={() => zoom(-BUTTON_STEP)}>
          缩小
        </button>
        <span className="nb-mermaid-viewer-scale">{Math.round(scale * 100)}%</span>
        <button type="button" onClick={() => zoom(BUTTON_STEP)}>
          放大
        </button>
        <button type="button" title="自动适配全屏视口尺寸" onClick={() => setView(OPENED)}>
          自适应
        </button>
        <button type="button" onClick={() => setView({ fit: false, scale: 1, x: 0, y: 0 })}>
          重置为 100% 原始大小
        </button>
        <button type="button" onClick={onExport}>
          导出 SVG
        </button>
        <button type="button" data-autofocus onClick={onClose}>
          关闭 (Esc)
        </button>
      </div>
      <div
        ref={viewport}
        className={`nb-mermaid-viewer-viewport${panning ? " is-panning" : ""}`}
        onMouseDown={start_pan}
        onClick={(event) => {
          // A click on the empty area closes; the end of a drag does not.
          if (event.target === event.currentTarget && !drag.current.moved) onClose();
        }}
      >
        <div
          className="nb-mermaid-viewer-drawing"
          style={{
            width: drawing.width,
            height: drawing.height,
            transform: `translate(${view.x}px, ${view.y}px) scale(${scale})`,
          }}
          dangerouslySetInnerHTML={{ __html: drawing.svg }}
        />
      </div>
    </Modal>
  );
}
