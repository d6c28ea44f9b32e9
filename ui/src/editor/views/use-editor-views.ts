// The page editor's views and reading aids: the Markdown source text of the source and split
// views and its way back to blocks, the view chord, the outline's jumps and typewriter scrolling.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type RefObject } from "react";
import { binding_matches } from "../../lib/shortcuts/combination";
import type { Keymap } from "../../lib/shortcuts/types";
import type { Block, Page } from "../../lib/types";
import { is_composing, type EditorKeyEvent } from "../inline";
import { blocks_from_markdown_text, page_markdown_from_blocks } from "../markdown";
import { renumber } from "../model/block-list";
import type { ViewMode } from "../model/preferences";
import { merge_source_text } from "./merge-source-text";
import { heading_source_offset, type OutlineEntry } from "./outline";
import { reconcile_source_blocks, source_read_back } from "./reconcile-block-ids";

export interface ViewOptions {
  pageId: string;
  pages: readonly Page[];
  blocks: readonly Block[];
  viewMode: ViewMode;
  /** A local Markdown file's own text, shown instead of text written from the blocks. */
  rawMarkdownOverride?: string | null;
  keymap: Keymap;
  typewriterMode: boolean;
  focusedBlockId: string | null;
  rootRef: RefObject<HTMLElement | null>;
  onViewModeChange: (mode: ViewMode) => void;
  /** The source changed the page: show these blocks as they are, clear the history, emit them. */
  onSourceBlocks: (blocks: Block[], text: string) => void;
  /** Makes the block the focused one and flashes its row; in the canvas the caret goes to its end. */
  onRevealBlock: (blockId: string) => void;
}

interface SourceDraft {
  text: string;
  /** The blocks the text was read into; while they are shown, the text stays as typed. */
  blocks: readonly Block[];
  /** The blocks the typing started from, which a line typed back to its old text returns to. */
  opened: readonly Block[];
  /** Set when blocks from elsewhere were merged into the typed text: where its caret goes. */
  caret?: { typed: string; caret_of: (offset: number) => number };
}

/** The editor numbers what it is given into a new list, keeping each block object. */
function same_items(a: readonly Block[], b: readonly Block[]): boolean {
  return a.length === b.length && a.every((block, index) => block === b[index]);
}

const ROW_SELECTOR = (attribute: string, id: string) => `[${attribute}="${CSS.escape(id)}"]`;

export function useEditorViews(options: ViewOptions) {
  const { pageId, pages, blocks, viewMode, rawMarkdownOverride } = options;
  const sourceTextareaRef = useRef<HTMLTextAreaElement | null>(null);
  const [draft, setDraft] = useState<SourceDraft | null>(null);
  const [sourceFocused, setSourceFocused] = useState(false);

  // Entering a source view or another page starts from the blocks again.
  const [shown, setShown] = useState({ pageId, viewMode });
  if (shown.pageId !== pageId || shown.viewMode !== viewMode) {
    setShown({ pageId, viewMode });
    if (shown.pageId !== pageId || viewMode === "wysiwyg") setDraft(null);
  }

  const sourceShown = viewMode !== "wysiwyg";
  const written = useMemo(() => {
    if (rawMarkdownOverride !== undefined && rawMarkdownOverride !== null) {
      return rawMarkdownOverride;
    }
    return sourceShown ? page_markdown_from_blocks(blocks, pages) : null;
  }, [rawMarkdownOverride, sourceShown, blocks, pages]);
  const overridden = rawMarkdownOverride !== undefined && rawMarkdownOverride !== null;
  // Blocks from elsewhere (another window's save, a restore) replace the text; under the user's
  // hands they are merged into it where the user is not typing, and the next change is read
  // against them, so a line left as it arrived stays their block.
  if (draft !== null && !same_items(draft.blocks, blocks) && !overridden) {
    if (!sourceFocused || written === null) setDraft(null);
    else {
      const base = page_markdown_from_blocks(draft.blocks, pages);
      const merged = merge_source_text(base, draft.text, written);
      setDraft({
        text: merged?.text ?? written,
        blocks,
        opened: blocks,
        caret: { typed: draft.text, caret_of: merged?.caret_of ?? (() => 0) },
      });
    }
  }
  // A local file's own text stays as typed while the user types.
  const keepDraft = draft !== null && (same_items(draft.blocks, blocks) || sourceFocused);
  const sourceText = keepDraft ? draft.text : written;

  // Where the caret is in the text as typed, for a merge to carry it along.
  const typedCaret = useRef({ text: "", caret: 0 });
  const placedCaret = useRef<SourceDraft["caret"]>(undefined);
  useLayoutEffect(() => {
    const move = draft?.caret;
    const area = sourceTextareaRef.current;
    if (move === undefined || move === placedCaret.current || area === null) return;
    placedCaret.current = move;
    const typed = typedCaret.current;
    const caret = move.caret_of(typed.text === move.typed ? typed.caret : move.typed.length);
    if (area.value === draft?.text) area.setSelectionRange(caret, caret);
  }, [draft]);

  const readBack = useMemo(() => source_read_back(pageId, pages), [pageId, pages]);
  const change_source = (text: string) => {
    const read = blocks_from_markdown_text(pageId, text, pages);
    const opened = draft !== null && same_items(draft.blocks, blocks) ? draft.opened : blocks;
    const next = renumber(reconcile_source_blocks(opened, blocks, read, readBack));
    setDraft({ text, blocks: next, opened });
    options.onSourceBlocks(next, text);
  };

  /** `editor.toggleSource` in any view: the canvas and a source view take turns. */
  const on_view_key = (event: EditorKeyEvent): void => {
    if (is_composing(event) || !binding_matches(event, options.keymap["editor.toggleSource"])) {
      return;
    }
    event.preventDefault();
    event.stopPropagation();
    options.onViewModeChange(viewMode === "wysiwyg" ? "source" : "wysiwyg");
  };

  const choose_outline_entry = (entry: OutlineEntry) => {
    options.onRevealBlock(entry.blockId);
    const root = options.rootRef.current;
    if (viewMode === "source") {
      const area = sourceTextareaRef.current;
      if (area === null) return;
      area.focus();
      const offset = heading_source_offset(area.value, entry);
      if (offset !== null) area.setSelectionRange(offset, offset);
      return;
    }
    const attribute = viewMode === "split" ? "data-preview-block-id" : "data-block-id";
    root
      ?.querySelector(ROW_SELECTOR(attribute, entry.blockId))
      ?.scrollIntoView({ behavior: "smooth", block: "center" });
  };

  useTypewriterScroll(
    options.rootRef,
    options.typewriterMode && viewMode === "wysiwyg",
    options.focusedBlockId,
    blocks,
  );

  return {
    sourceText,
    sourceTextareaRef,
    change_source,
    on_view_key,
    choose_outline_entry,
    on_source_focus_change: setSourceFocused,
    on_source_caret: (text: string, caret: number) => {
      typedCaret.current = { text, caret };
    },
  };
}

/** Keeps the focused row in the middle of the window while writing. */
function useTypewriterScroll(
  rootRef: RefObject<HTMLElement | null>,
  enabled: boolean,
  focusedBlockId: string | null,
  blocks: readonly Block[],
): void {
  useEffect(() => {
    if (!enabled || focusedBlockId === null) return;
    const frame = requestAnimationFrame(() => {
      rootRef.current
        ?.querySelector(ROW_SELECTOR("data-block-id", focusedBlockId))
        ?.scrollIntoView({ behavior: "smooth", block: "center" });
    });
    return () => cancelAnimationFrame(frame);
  }, [rootRef, enabled, focusedBlockId, blocks]);
}
