// The bodies of the non-rich block types, and the to-do reminder chip.
//
// - `WidgetBlockBody`: the body of a code, diagram, formula or widget block, for the types
//   `has_widget_body(type)` accepts; rich-text types are the page editor's own.
// - `TodoDueChip`, `DueDatePicker`: the reminder chip and picker of to-do rows and to-do lists.
// - `CodeLineGutter`: line numbers beside a text area (code blocks, the source view).
import { MermaidBlockBody } from "../diagram";
import { MathBlockBody } from "../formula";
import { is_raw_type, WIDGET_TYPES } from "../model/block-types";
import type { BlockBodyProps } from "../row-contract";
import { CodeBlockBody } from "./code/code-block-body";
import { DividerBody } from "./divider-body";
import { FileBlockCard } from "./file/file-block-card";
import { BookmarkBody } from "./media/bookmark-body";
import { EmbedBody } from "./media/embed-body";
import { ImageBody } from "./media/image-body";
import { BlockRefCard } from "./reference/block-ref-card";
import { TableBody } from "./table/table-body";
// The shared sheet first: each kind's sheet overrides its buttons and fields.
import "./blocks.css";
import "./code/code-block.css";
import "./table/table-block.css";
import "./media/media-blocks.css";
import "./file/file-block.css";
import "./reference/block-ref.css";
import "./due/due-chip.css";

/** True for the types `WidgetBlockBody` shows; rich-text types are the page editor's own. */
export function has_widget_body(type: string): boolean {
  return is_raw_type(type) || WIDGET_TYPES.has(type);
}

/** The body of a code, diagram, formula or widget block; nothing for other types. */
export function WidgetBlockBody(props: BlockBodyProps) {
  switch (props.block.blockType) {
    case "code":
      return <CodeBlockBody {...props} />;
    case "mermaid":
      return <MermaidBlockBody {...props} />;
    case "math":
      return <MathBlockBody {...props} />;
    case "divider":
      return <DividerBody {...props} />;
    case "table":
      return <TableBody {...props} />;
    case "image":
      return <ImageBody {...props} />;
    case "bookmark":
      return <BookmarkBody {...props} />;
    case "embed":
      return <EmbedBody {...props} />;
    case "file":
      return <FileBlockCard {...props} />;
    case "ref":
      return <BlockRefCard {...props} />;
    default:
      return null;
  }
}

export { CodeLineGutter } from "./code-line-gutter";
export { DueDatePicker } from "./due/due-date-picker";
export { TodoDueChip } from "./due/todo-due-chip";
