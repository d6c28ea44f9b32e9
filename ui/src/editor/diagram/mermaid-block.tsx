// The diagram widget: source and drawing in three views, zoom, full screen, templates, copy and
// SVG export.
import { useCallback, useLayoutEffect, useRef, useState } from "react";
import { useTimedFlag } from "../../components/use-timed-flag";
import { copy_text } from "../../lib/clipboard";
import { save_svg_file } from "../../lib/commands/shell";
import { useFocusTarget } from "../blocks/focus-target";
import type { EditorPreferences } from "../model/preferences";
import type { BlockBodyProps } from "../row-contract";
import { MermaidSourceEditor } from "./mermaid-source-editor";
import { mermaid_kind_label, source_with_typed } from "./mermaid-source";
import { MermaidStage, useStageRoom } from "./mermaid-stage";
import { TemplatePicker, ViewSwitch, ZoomGroup, type MermaidView } from "./mermaid-toolbar";
import { MermaidViewer } from "./mermaid-viewer";
import { stage_fit_scale, stepped_zoom, svg_export_text } from "./svg-size";
import { useDiagramRender } from "./use-diagram-render";
import { useDocumentTheme } from "./use-document-theme";
import "./diagram.css";

const FLAG_MS = 1800;

/** What the stage says while it has no drawing: the source pane is beside it only outside the
 *  preview, and in the preview a drawing is on its way. */
function stage_hint(view: MermaidView, readOnly: boolean): string {
  if (view !== "preview") return "在左侧输入 Mermaid 代码或点击上方「预设模板」一键生成架构图";
  return readOnly ? "正在绘制图表…" : "正在绘制图表… 按 Enter 或直接输入即可编辑源码";
}

export function mermaid_view(value: unknown): MermaidView {
  return value === "split" || value === "code" ? value : "preview";
}

export interface MermaidBlockProps {
  blockId: string;
  source: string;
  view: MermaidView;
  readOnly?: boolean;
  preferences: EditorPreferences;
  onSourceChange: (source: string) => void;
  onViewChange: (view: MermaidView) => void;
  onExitBelow: () => void;
  onTurnIntoParagraph: () => void;
  /** The element that takes the caret: the source when shown, else the drawing stage. */
  registerFocusTarget: (element: HTMLElement | null) => void;
}

export function MermaidBlock({
  blockId,
  source,
  view: storedView,
  readOnly = false,
  preferences,
  onSourceChange,
  onViewChange,
  onExitBelow,
  onTurnIntoParagraph,
  registerFocusTarget,
}: MermaidBlockProps) {
  const theme = useDocumentTheme();
  const { drawing, error } = useDiagramRender(source, theme);
  const [stage, setStage] = useState<HTMLDivElement | null>(null);
  // The stage is also read in the same commit that mounts it: the caret an edit asks for is placed
  // right after this block registers its target, before the state above has caught up.
  const stageElement = useRef<HTMLDivElement | null>(null);
  const attach_stage = useCallback((element: HTMLDivElement | null) => {
    stageElement.current = element;
    setStage(element);
  }, []);
  const textarea = useRef<HTMLTextAreaElement>(null);
  const sourceWanted = useRef(false);
  const room = useStageRoom(stage);
  const [fit, setFit] = useState(true);
  const [zoom, setZoom] = useState(100);
  const [viewerOpen, setViewerOpen] = useState(false);
  const [shownBlock, setShownBlock] = useState(blockId);
  if (shownBlock !== blockId) {
    setShownBlock(blockId);
    setFit(true);
    setZoom(100);
    setViewerOpen(false);
  }
  const [copied, flashCopied] = useTimedFlag(FLAG_MS);
  const [exported, flashExported] = useTimedFlag(FLAG_MS);

  const view: MermaidView = readOnly
    ? "preview"
    : source.trim() === "" && storedView === "preview"
      ? "split"
      : storedView;
  const kindLabel = mermaid_kind_label(source);
  const fitScale = drawing === null ? 1 : stage_fit_scale(room.width, room.maxHeight, drawing);
  const scale = fit ? fitScale : zoom / 100;
  const percent = fit ? Math.round(fitScale * 100) : zoom;

  // Before the editor places a requested caret in the same commit (see the formula block).
  useLayoutEffect(() => {
    registerFocusTarget(view === "preview" ? stageElement.current : textarea.current);
    return () => registerFocusTarget(null);
  }, [registerFocusTarget, view, stage]);

  // Opened from the focused drawing, the source takes the caret so typing goes on there.
  useLayoutEffect(() => {
    const area = textarea.current;
    if (!sourceWanted.current || area === null) return;
    sourceWanted.current = false;
    area.focus();
    area.setSelectionRange(area.value.length, area.value.length);
  }, [view]);

  const set_zoom = (next: number) => {
    setFit(false);
    setZoom(next);
  };

  const copy = () => {
    void copy_text(source).then((done) => {
      if (done) flashCopied();
    });
  };

  const export_svg = () => {
    if (drawing === null) return;
    const name = `mermaid-diagram-${Date.now()}.svg`;
    save_svg_file(name, svg_export_text(drawing.svg)).then(
      (saved) => {
        if (saved) flashExported();
      },
      () => undefined,
    );
  };

  const showDrawingTools = drawing !== null && view !== "code";
  return (
    <div className={`nb-mermaid-block is-view-${view}`}>
      <div className="nb-mermaid-header">
        <span className="nb-mermaid-kind">{kindLabel}</span>
        {!readOnly && <ViewSwitch view={view} onChange={onViewChange} />}
        <div className="nb-mermaid-tools">
          {showDrawingTools && (
            <>
              <ZoomGroup
                percent={percent}
                fit={fit}
                onZoomOut={() => set_zoom(stepped_zoom(percent, -1))}
                onZoomIn={() => set_zoom(stepped_zoom(percent, 1))}
                onActualSize={() => set_zoom(100)}
                onFit={() => {
                  setFit(true);
                  setZoom(100);
                }}
              />
              <button
                type="button"
                title="全屏大图查看（支持滚轮缩放与拖拽平移）"
                onClick={() => setViewerOpen(true)}
              >
                全屏大图
              </button>
            </>
          )}
          {!readOnly && <TemplatePicker onChoose={onSourceChange} />}
          <button type="button" title="复制 Mermaid 源码" onClick={copy}>
            {copied ? "已复制" : "复制源码"}
          </button>
          {drawing !== null && (
            <button type="button" title="导出矢量 SVG 文件" onClick={export_svg}>
              {exported ? "已导出" : "导出 SVG"}
            </button>
          )}
        </div>
      </div>
      {error !== null && (
        <div className="nb-mermaid-error" role="alert">
          Mermaid 语法提示：{error}
        </div>
      )}
      <div className="nb-mermaid-body">
        {view !== "preview" && (
          <MermaidSourceEditor
            value={source}
            preferences={preferences}
            textareaRef={textarea}
            onChange={onSourceChange}
            onPreview={() => onViewChange("preview")}
            onExitBelow={onExitBelow}
            onTurnIntoParagraph={onTurnIntoParagraph}
          />
        )}
        {view !== "code" && (
          <MermaidStage
            stageRef={attach_stage}
            drawing={drawing}
            hint={error === null ? stage_hint(view, readOnly) : null}
            scale={scale}
            fit={fit}
            focusable={view === "preview"}
            onOpenSource={
              readOnly
                ? null
                : (typed) => {
                    sourceWanted.current = true;
                    if (typed !== undefined) onSourceChange(source_with_typed(source, typed));
                    onViewChange("split");
                  }
            }
          />
        )}
      </div>
      {viewerOpen && drawing !== null && (
        <MermaidViewer
          drawing={drawing}
          kindLabel={kindLabel}
          onExport={export_svg}
          onClose={() => setViewerOpen(false)}
        />
      )}
    </div>
  );
}

/** The body of a `mermaid` block row (and of a code block holding a diagram). */
export function MermaidBlockBody({ block, preferences, readOnly, callbacks }: BlockBodyProps) {
  const { id, props } = block;
  const registerFocusTarget = useFocusTarget(id, callbacks.registerFocusTarget);
  return (
    <MermaidBlock
      blockId={id}
      source={block.content}
      view={mermaid_view(props.mermaidView)}
      readOnly={readOnly}
      preferences={preferences}
      onSourceChange={(content) => callbacks.onContentChange(id, content)}
      onViewChange={(view) => callbacks.onPropsChange(id, { ...props, mermaidView: view })}
      onExitBelow={() => callbacks.onExitBlockBelow(id)}
      onTurnIntoParagraph={() => callbacks.onConvertEmptyToParagraph(id)}
      registerFocusTarget={registerFocusTarget}
    />
  );
}
