// What the page editor hands every block row and block body. The callbacks keep one identity for
// the editor's lifetime, so memoised rows never re-render because the editor's state changed.
import type { DragEvent } from "react";
import type { Block, BlockProps, Page } from "../lib/types";
import type { EditorPreferences } from "./model/preferences";

/** Where the caret goes when a block takes focus after the next render. */
export type CaretPlacement = "start" | "end" | { offset: number };

/** A floating menu opened by typing "/" or "[[" before the caret. */
export interface MenuTrigger {
  mode: "slash" | "wikilink";
  query: string;
  /** Characters before the caret to delete when an entry is chosen. */
  removeCount: number;
}

export interface MenuAnchor {
  x: number;
  y: number;
  bottom: number;
}

export interface EditorRowCallbacks {
  onContentChange: (id: string, content: string) => void;
  onPropsChange: (id: string, props: BlockProps) => void;
  /** Turn into `type` (typed shortcuts, Enter rules, widget menus). */
  onMarkdownConvert: (id: string, type: string, content?: string, props?: BlockProps) => void;
  onSplitBlockOnEnter: (id: string, beforeHtml: string, afterHtml: string) => void;
  onConvertEmptyToParagraph: (id: string) => void;
  onBackspaceAtStart: (id: string, currentHtml: string) => void;
  onDeleteBlock: (id: string) => void;
  onExitBlockBelow: (id: string) => void;
  /** A new empty paragraph after the block, with the caret (the `block.insertBelow` action). */
  onInsertBlockBelow: (id: string) => void;
  onFocusAdjacentBlock: (id: string, direction: "up" | "down") => void;
  onTriggerMenuChange: (id: string, trigger: MenuTrigger | null, anchor: MenuAnchor | null) => void;
  onGutterAddBelow: (id: string, button: HTMLElement) => void;
  onOpenActionMenu: (id: string, handle: HTMLElement) => void;
  onSmartMarkdownPaste: (id: string, markdown: string) => void;
  onPasteImageFile: (id: string, file: File, replace: boolean) => void;
  onPasteAttachmentFile: (id: string, file: File, replace: boolean) => void;
  onDragStartBlock: (id: string, event: DragEvent) => void;
  onDragOverBlock: (id: string, event: DragEvent) => void;
  onDropOnBlock: (id: string, event: DragEvent) => void;
  onDragEndBlock: (id: string, event: DragEvent) => void;
  /** The element that takes the caret for this block (null when it unmounts). */
  registerFocusTarget: (id: string, element: HTMLElement | null) => void;
  onBlockFocus: (id: string) => void;
  /** The page list as it is now, for work done at event time (pastes). */
  currentPages: () => readonly Page[];
}

/** What every block body (rich-text row or widget) receives from its row. */
export interface BlockBodyProps {
  block: Block;
  /** The page id, or "local:" + path for a local Markdown file. */
  pageId: string;
  preferences: EditorPreferences;
  readOnly: boolean;
  /** The block is the page's only block (the placeholder always shows). */
  isOnlyBlock: boolean;
  /** For `numbered`: the running number shown as the marker. */
  listNumber: number;
  callbacks: EditorRowCallbacks;
}

export function is_local_page_id(pageId: string): boolean {
  return pageId.startsWith("local:");
}
