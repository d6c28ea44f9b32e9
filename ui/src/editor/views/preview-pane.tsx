// The live preview of the split view: every block drawn read-only from a copy of the list that may
// lag behind typing. Widgets use their own bodies in read-only mode.
import { memo, useDeferredValue, type MouseEvent, type ReactNode } from "react";
import type { Block } from "../../lib/types";
import { BookmarkBody } from "../blocks/media/bookmark-body";
import { EmbedBody } from "../blocks/media/embed-body";
import { ImageBody } from "../blocks/media/image-body";
import { shown_cell_html } from "../blocks/table/table-cell";
import { table_shape } from "../blocks/table/table-shape";
import { MermaidBlock, MermaidBlockBody } from "../diagram/mermaid-block";
import { is_mermaid_source } from "../diagram/mermaid-source";
import { render_formula, useFormulaRenderer } from "../formula/render-formula";
import { open_link_target, sanitize_html } from "../inline";
import { list_numbers } from "../model/block-list";
import { is_blank_content, prop_text } from "../model/block-text";
import type { EditorPreferences } from "../model/preferences";
import { useEditorPages } from "../page-list";
import type { BlockBodyProps, EditorRowCallbacks } from "../row-contract";

const ignore = () => undefined;
/** The preview changes nothing through the row callbacks: every one of them does nothing. */
const INERT_CALLBACKS = new Proxy({} as EditorRowCallbacks, { get: () => ignore });

interface PreviewBlockProps {
  block: Block;
  number: number;
  preferences: EditorPreferences;
  onToggleTodo: (blockId: string) => void;
}

function FormulaPreview({ source }: { source: string }) {
  // Empty while KaTeX is on its way; the hook renders it again once it has arrived.
  const html = useFormulaRenderer() ? render_formula(source, true) : null;
  return <Html html={html ?? ""} />;
}

function Html({
  html,
  as: Tag = "div",
}: {
  html: string;
  as?: "div" | "span" | "h1" | "h2" | "h3" | "p";
}) {
  return <Tag dangerouslySetInnerHTML={{ __html: sanitize_html(html) }} />;
}

function CodePreview({ block }: { block: Block }) {
  const language = prop_text(block.props, "language");
  const wrapped = block.props.wordWrap !== false;
  return (
    <div className="nb-editor-preview-code">
      <span className="nb-editor-preview-code-label">{language || "code"}</span>
      <pre className={wrapped ? "is-wrapped" : "is-nowrap"}>
        <code>{block.content}</code>
      </pre>
    </div>
  );
}

function TablePreview({ block }: { block: Block }) {
  const pages = useEditorPages();
  const shape = table_shape(block.props);
  const cell = (html: string, column: number, Tag: "th" | "td") => (
    <Tag
      key={column}
      style={{ textAlign: shape.alignments[column] ?? "left" }}
      dangerouslySetInnerHTML={{ __html: shown_cell_html(html, pages) }}
    />
  );
  return (
    <table className="nb-editor-preview-table">
      <thead>
        <tr>{shape.headers.map((html, column) => cell(html, column, "th"))}</tr>
      </thead>
      <tbody>
        {shape.rows.map((row, index) => (
          <tr key={index}>{row.map((html, column) => cell(html, column, "td"))}</tr>
        ))}
      </tbody>
    </table>
  );
}

function preview_body(props: PreviewBlockProps): ReactNode {
  const { block, preferences } = props;
  const { content } = block;
  const widget: BlockBodyProps = {
    block,
    pageId: block.pageId,
    preferences,
    readOnly: true,
    isOnlyBlock: false,
    listNumber: props.number,
    callbacks: INERT_CALLBACKS,
  };
  switch (block.blockType) {
    case "heading1":
    case "heading2":
    case "heading3":
      return <Html as={`h${block.blockType.slice(-1)}` as "h1"} html={content} />;
    case "paragraph":
      return is_blank_content(content) ? <p>{"\u00a0"}</p> : <Html as="p" html={content} />;
    case "bullet":
    case "numbered":
      return (
        <div className="nb-editor-preview-item">
          <span className="nb-editor-preview-marker">
            {block.blockType === "bullet" ? "•" : `${props.number}.`}
          </span>
          <Html html={content} />
        </div>
      );
    case "todo": {
      const checked = block.props.checked === true;
      return (
        <label className={`nb-editor-preview-item${checked ? " is-checked" : ""}`}>
          <input type="checkbox" checked={checked} onChange={() => props.onToggleTodo(block.id)} />
          <Html html={content} />
        </label>
      );
    }
    case "quote":
      return (
        <blockquote>
          <Html html={content} />
        </blockquote>
      );
    case "callout":
      return (
        <div className="nb-editor-preview-callout">
          <span>{prop_text(block.props, "calloutIcon") || "💡"}</span>
          <Html html={content} />
        </div>
      );
    case "toggle":
      return (
        <details open={block.props.collapsed !== true}>
          <summary>
            {is_blank_content(content) ? "折叠标题" : <Html as="span" html={content} />}
          </summary>
          <div className="nb-editor-preview-toggle-body">
            {prop_text(block.props, "childrenText")}
          </div>
        </details>
      );
    case "mermaid":
      return <MermaidBlockBody {...widget} />;
    case "code":
      if (prop_text(block.props, "language") === "mermaid" || is_mermaid_source(content)) {
        return (
          <MermaidBlock
            blockId={block.id}
            source={content}
            view="preview"
            readOnly
            preferences={preferences}
            onSourceChange={ignore}
            onViewChange={ignore}
            onExitBelow={ignore}
            onTurnIntoParagraph={ignore}
            registerFocusTarget={ignore}
          />
        );
      }
      return <CodePreview block={block} />;
    case "math":
      return <FormulaPreview source={content} />;
    case "divider":
      return <hr />;
    case "table":
      return <TablePreview block={block} />;
    case "image":
      return <ImageBody {...widget} />;
    case "bookmark":
      return <BookmarkBody {...widget} />;
    case "embed":
      return <EmbedBody {...widget} />;
    default:
      // Files and block references are not shown.
      return null;
  }
}

function same_preview(before: PreviewBlockProps, after: PreviewBlockProps): boolean {
  return (
    before.block.blockType === after.block.blockType &&
    before.block.content === after.block.content &&
    JSON.stringify(before.block.props) === JSON.stringify(after.block.props) &&
    before.number === after.number
  );
}

const PreviewBlock = memo(function PreviewBlock(props: PreviewBlockProps) {
  const body = preview_body(props);
  if (body === null) return null;
  return (
    <div
      className="nb-editor-preview-block"
      data-preview-block-id={props.block.id}
      data-block-type={props.block.blockType}
    >
      {body}
    </div>
  );
}, same_preview);

interface PreviewPaneProps {
  blocks: readonly Block[];
  preferences: EditorPreferences;
  /** Keeps one identity, so memoised blocks do not draw again for it. */
  onToggleTodo: (blockId: string) => void;
}

/** Page links go up to the editor, which opens the page; other links open by the link rules. */
function on_preview_click(event: MouseEvent<HTMLDivElement>) {
  if (!(event.target instanceof Element)) return;
  const anchor = event.target.closest("a[href]");
  if (anchor === null || anchor.hasAttribute("data-page-id")) return;
  if (anchor.classList.contains("nb-wiki-link")) return;
  event.preventDefault();
  event.stopPropagation();
  open_link_target(anchor.getAttribute("href") ?? "");
}

export function PreviewPane({ blocks, preferences, onToggleTodo }: PreviewPaneProps) {
  const shown = useDeferredValue(blocks);
  const numbers = list_numbers(shown);
  return (
    <div className="nb-editor-preview-pane">
      <div className="nb-editor-preview-bar">
        <span className="nb-editor-preview-title">实时渲染预览 (Live Preview)</span>
        <span>同步渲染全部 18 种块、Mermaid 图表与公式</span>
      </div>
      <div className="nb-editor-preview-scroll nb-editor-canvas" onClick={on_preview_click}>
        {shown.map((block, index) => (
          <PreviewBlock
            key={block.id}
            block={block}
            number={numbers[index] ?? 0}
            preferences={preferences}
            onToggleTodo={onToggleTodo}
          />
        ))}
      </div>
    </div>
  );
}
