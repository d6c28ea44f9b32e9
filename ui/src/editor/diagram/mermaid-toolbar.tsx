// The diagram widget's header: view switch, zoom group, full screen, templates, copy and export.
import { useRef, useState } from "react";
import { tooltip_unless_open } from "../../components/icon-button";
import { usePressOutside } from "../../components/use-press-outside";
import { MERMAID_TEMPLATES } from "./mermaid-source";

export type MermaidView = "preview" | "split" | "code";

const VIEWS: readonly { id: MermaidView; label: string }[] = [
  { id: "preview", label: "预览图表" },
  { id: "split", label: "双栏对照" },
  { id: "code", label: "源码" },
];

export function ViewSwitch({
  view,
  onChange,
}: {
  view: MermaidView;
  onChange: (view: MermaidView) => void;
}) {
  return (
    <div className="nb-mermaid-views" role="tablist" aria-label="Mermaid 视图模式">
      {VIEWS.map((entry) => (
        <button
          key={entry.id}
          type="button"
          role="tab"
          aria-selected={view === entry.id}
          className={view === entry.id ? "is-active" : undefined}
          onClick={() => onChange(entry.id)}
        >
          {entry.label}
        </button>
      ))}
    </div>
  );
}

export interface ZoomControls {
  percent: number;
  fit: boolean;
  onZoomOut: () => void;
  onZoomIn: () => void;
  onActualSize: () => void;
  onFit: () => void;
}

export function ZoomGroup({
  percent,
  fit,
  onZoomOut,
  onZoomIn,
  onActualSize,
  onFit,
}: ZoomControls) {
  return (
    <div className="nb-mermaid-zoom">
      <button type="button" aria-label="缩小图表" title="缩小图表" onClick={onZoomOut}>
        −
      </button>
      <button
        type="button"
        className="nb-mermaid-zoom-readout"
        title="点击切换为 100% 原始尺寸"
        onClick={onActualSize}
      >
        {percent}%
      </button>
      <button type="button" aria-label="放大图表" title="放大图表" onClick={onZoomIn}>
        +
      </button>
      <button
        type="button"
        className={fit ? "is-active" : undefined}
        title="自动适配容器可视尺寸（小图保持 1:1 清晰比例，大图自动等比缩放）"
        onClick={onFit}
      >
        自适应
      </button>
    </div>
  );
}

/** "预设模板" and its popover; a mouse-down anywhere outside closes it. */
export function TemplatePicker({ onChoose }: { onChoose: (source: string) => void }) {
  const [open, setOpen] = useState(false);
  const wrapper = useRef<HTMLDivElement>(null);

  usePressOutside(wrapper, open, () => setOpen(false));

  return (
    <div className="nb-mermaid-templates" ref={wrapper}>
      <button
        type="button"
        title={tooltip_unless_open("插入常用 Mermaid 架构图模板", open)}
        aria-expanded={open}
        onClick={() => setOpen(!open)}
      >
        预设模板
      </button>
      {open && (
        <div className="nb-mermaid-template-popover">
          <div className="nb-mermaid-template-title">选择图表模板（点击替换当前源码）</div>
          {MERMAID_TEMPLATES.map((template) => (
            <button
              key={template.id}
              type="button"
              className="nb-mermaid-template"
              onClick={() => {
                setOpen(false);
                onChoose(template.source);
              }}
            >
              <span>{template.label}</span>
              <span className="nb-mermaid-template-badge">{template.badge}</span>
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
