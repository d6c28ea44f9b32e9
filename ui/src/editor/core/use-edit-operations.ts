// The edit operations behind the row callbacks and the block actions. Each reads the newest block
// list, builds the next one with the pure operations of the model and commits it.
import { useRef } from "react";
import type { Block, BlockProps } from "../../lib/types";
import {
  adjacent_caret,
  color_props,
  delete_block,
  duplicate_block,
  exit_below,
  insert_below,
  merge_backwards,
  move_block,
  split_block,
  turn_into_edit,
  update_block,
  type ListEdit,
} from "../model/block-list";
import { changed_block } from "../model/block-types";
import type { MenuAnchor, MenuTrigger } from "../row-contract";
import type { BlockAction } from "./block-actions";
import type { BlockModel } from "./use-block-model";

export interface FloatingMenu extends MenuTrigger {
  blockId: string;
  anchor: MenuAnchor | null;
  fromGutter: boolean;
}

export interface ActionMenuState {
  blockId: string;
  anchor: { left: number; top: number };
}

interface OperationDeps {
  model: BlockModel;
  setMenu: (update: (current: FloatingMenu | null) => FloatingMenu | null) => void;
  setActionMenu: (update: (current: ActionMenuState | null) => ActionMenuState | null) => void;
  setFocusedId: (id: string) => void;
  closeMenus: () => void;
}

const HANDLE_GAP = 4;
const ROW_MENU_OFFSET = 28;

/** Where `block.openMenu` opens the menu for a row: under its handle, or beside the row. */
function row_menu_anchor(id: string): { left: number; top: number } {
  const row = document.querySelector(`[data-block-id="${CSS.escape(id)}"]`);
  if (row === null) return { left: 120, top: 140 };
  const handle = row.querySelector(".nb-editor-gutter-drag")?.getBoundingClientRect();
  if (handle !== undefined && handle.width > 0 && handle.height > 0) {
    return { left: handle.left, top: handle.bottom + HANDLE_GAP };
  }
  const box = row.getBoundingClientRect();
  return { left: Math.max(16, box.left), top: box.top + ROW_MENU_OFFSET };
}

export function useEditOperations(deps: OperationDeps) {
  const { model, setMenu, setActionMenu, closeMenus } = deps;
  const focusTargets = useRef(new Map<string, HTMLElement>());

  /** Commits the edit; one that only moves the caret leaves the list and the history alone. */
  const apply = (edit: ListEdit) => {
    const blocks = model.current_blocks();
    const same =
      edit.blocks.length === blocks.length &&
      edit.blocks.every((block, index) => block === blocks[index]);
    if (same) model.request_caret(edit.caret);
    else model.commit(edit.blocks, edit.caret);
  };
  const edit_block = (id: string, change: (block: Block) => Block) => {
    const blocks = model.current_blocks();
    const next = update_block(blocks, id, change);
    if (next.some((block, index) => block !== blocks[index])) model.commit(next);
  };
  const set_props = (id: string, props: BlockProps) =>
    edit_block(id, (block) => changed_block(block, { props }));
  const turn_into = (id: string, type: string, content?: string, props?: BlockProps) =>
    apply(turn_into_edit(model.current_blocks(), id, type, content, props));

  const run_action = (id: string, action: BlockAction) => {
    const blocks = model.current_blocks();
    closeMenus();
    switch (action.kind) {
      case "turnInto":
        return turn_into(id, action.type);
      case "openMenu":
        return setActionMenu(() => ({ blockId: id, anchor: row_menu_anchor(id) }));
      case "duplicate":
        return apply(duplicate_block(blocks, id));
      case "move":
        return apply(move_block(blocks, id, action.step));
      case "delete":
        return apply(delete_block(blocks, id));
      case "insertBelow":
        return apply(insert_below(blocks, id));
      case "color":
        return edit_block(id, (block) =>
          changed_block(block, { props: color_props(block, action.color) }),
        );
    }
  };

  const rows = {
    onContentChange: (id: string, content: string) =>
      edit_block(id, (block) =>
        block.content === content ? block : changed_block(block, { content }),
      ),
    onPropsChange: set_props,
    onMarkdownConvert: turn_into,
    onSplitBlockOnEnter: (id: string, before: string, after: string) =>
      apply(split_block(model.current_blocks(), id, before, after)),
    onConvertEmptyToParagraph: (id: string) => turn_into(id, "paragraph", ""),
    onBackspaceAtStart: (id: string, html: string) =>
      apply(merge_backwards(model.current_blocks(), id, html)),
    onDeleteBlock: (id: string) => apply(delete_block(model.current_blocks(), id)),
    onExitBlockBelow: (id: string) => apply(exit_below(model.current_blocks(), id)),
    onInsertBlockBelow: (id: string) => apply(insert_below(model.current_blocks(), id)),
    onFocusAdjacentBlock: (id: string, direction: "up" | "down") =>
      model.request_caret(adjacent_caret(model.current_blocks(), id, direction)),
    // Typing closes any menu but the one its own "/" or "[[" opens: the gutter's menu too, so the
    // typed text and the next Enter stay the user's.
    onTriggerMenuChange: (id: string, trigger: MenuTrigger | null, anchor: MenuAnchor | null) =>
      setMenu(() =>
        trigger === null ? null : { ...trigger, blockId: id, anchor, fromGutter: false },
      ),
    onGutterAddBelow: (id: string, button: HTMLElement) => {
      const edit = insert_below(model.current_blocks(), id);
      setActionMenu(() => null);
      apply(edit);
      const added = edit.caret?.id;
      if (added === undefined) return;
      const box = button.getBoundingClientRect();
      setMenu(() => ({
        mode: "slash",
        query: "",
        removeCount: 0,
        blockId: added,
        anchor: { x: box.left + 12, y: box.bottom + 4, bottom: box.bottom + 8 },
        fromGutter: true,
      }));
    },
    onOpenActionMenu: (id: string, handle: HTMLElement) => {
      setMenu(() => null);
      const box = handle.getBoundingClientRect();
      setActionMenu((current) =>
        current?.blockId === id
          ? null
          : { blockId: id, anchor: { left: box.left, top: box.bottom + HANDLE_GAP } },
      );
    },
    registerFocusTarget: (id: string, element: HTMLElement | null) => {
      if (element === null) focusTargets.current.delete(id);
      else focusTargets.current.set(id, element);
    },
    onBlockFocus: deps.setFocusedId,
  };

  return { rows, run_action, turn_into, apply, focusTargets };
}
