// One block of the page: the drop line, the gutter with its two handles, and the block's body.
// Memoised: a row re-renders only when its own inputs change, so typing touches one row.
import { GripVertical, Plus } from "lucide-react";
import { memo, useCallback } from "react";
import { has_widget_body, WidgetBlockBody } from "../blocks";
import { is_rich_type } from "../model/block-types";
import type { BlockBodyProps } from "../row-contract";
import { RichTextBody } from "./rich-text-body";

export type DropSide = "top" | "bottom";

export interface BlockRowProps extends BlockBodyProps {
  focused: boolean;
  highlighted: boolean;
  menuOpen: boolean;
  dragging: boolean;
  dropSide: DropSide | null;
  addTitle: string;
  dragTitle: string;
}

/** A block whose type has no body of its own shows its text. */
function TextOnlyBody({ block, callbacks }: BlockBodyProps) {
  const register = useCallback(
    (element: HTMLDivElement | null) => callbacks.registerFocusTarget(block.id, element),
    [callbacks, block.id],
  );
  return (
    <div ref={register} className="nb-editor-text-only" tabIndex={0}>
      {block.plainText}
    </div>
  );
}

function BlockBody(props: BlockBodyProps) {
  const type = props.block.blockType;
  if (is_rich_type(type)) return <RichTextBody {...props} />;
  if (has_widget_body(type)) return <WidgetBlockBody {...props} />;
  return <TextOnlyBody {...props} />;
}

function BlockRowView(props: BlockRowProps) {
  const { block, callbacks } = props;
  const id = block.id;
  const color = typeof block.props.color === "string" ? block.props.color : "default";
  const classes = [
    "nb-editor-block-row nb-editor-block",
    props.focused ? "is-focused-block" : "",
    props.highlighted ? "is-search-highlighted" : "",
    props.menuOpen ? "is-menu-open" : "",
    props.dragging ? "is-dragging" : "",
  ];
  return (
    <div
      className={classes.filter((name) => name !== "").join(" ")}
      data-block-id={id}
      data-block-type={block.blockType}
      data-block-color={color}
      onFocus={() => callbacks.onBlockFocus(id)}
      onMouseDown={() => callbacks.onBlockFocus(id)}
      onDragOver={(event) => callbacks.onDragOverBlock(id, event)}
      onDrop={(event) => callbacks.onDropOnBlock(id, event)}
    >
      {props.dropSide !== null && (
        <div className={`nb-editor-drop-line is-${props.dropSide}`} aria-hidden />
      )}
      {!props.readOnly && (
        <div className="nb-editor-gutter" contentEditable={false}>
          <button
            type="button"
            className="nb-editor-gutter-add"
            title={props.addTitle}
            aria-label={props.addTitle}
            onMouseDown={(event) => event.preventDefault()}
            onClick={(event) => callbacks.onGutterAddBelow(id, event.currentTarget)}
          >
            <Plus size={15} />
          </button>
          <button
            type="button"
            className="nb-editor-gutter-drag"
            title={props.dragTitle}
            aria-label={props.dragTitle}
            draggable
            onClick={(event) => callbacks.onOpenActionMenu(id, event.currentTarget)}
            onDragStart={(event) => callbacks.onDragStartBlock(id, event)}
            onDragEnd={(event) => callbacks.onDragEndBlock(id, event)}
          >
            <GripVertical size={15} />
          </button>
        </div>
      )}
      <div className="nb-editor-block-body">
        <BlockBody
          block={block}
          pageId={props.pageId}
          preferences={props.preferences}
          readOnly={props.readOnly}
          isOnlyBlock={props.isOnlyBlock}
          listNumber={props.listNumber}
          callbacks={callbacks}
        />
      </div>
    </div>
  );
}

export const EditorBlockRow = memo(BlockRowView);
