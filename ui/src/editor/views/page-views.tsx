// What the page editor mounts for its views and reading aids: the find bar, the source and split
// views, the outline panel, and the keys and highlight that go with them.
import { useEffect, useState, type RefObject } from "react";
import type { Keymap } from "../../lib/shortcuts/types";
import type { Block } from "../../lib/types";
import type { BlockModel } from "../core/use-block-model";
import { useFind } from "../find/use-find";
import type { EditorKeyEvent } from "../inline";
import type { EditorPreferences, ViewMode } from "../model/preferences";
import { useStableCallbacks } from "../core/stable-callbacks";
import { page_markdown_from_blocks } from "../markdown";
import { usePageListWhile } from "../page-list";
import { update_block } from "../model/block-list";
import { changed_block } from "../model/block-types";
import { OutlinePanel } from "./outline-panel";
import { PreviewPane } from "./preview-pane";
import { SourceView } from "./source-view";
import { useEditorViews } from "./use-editor-views";

const OUTLINE_FLASH_MS = 1800;

function editor_key(): string {
  return `editor-${Math.random().toString(36).slice(2, 10)}`;
}

export interface PageViewsInput {
  rootRef: RefObject<HTMLElement | null>;
  pageId: string;
  preferences: EditorPreferences;
  /** The effective key bindings. */
  keymap: Keymap;
  model: BlockModel;
  focusTargets: { readonly current: ReadonlyMap<string, HTMLElement> };
  focusedBlockId: string | null;
  setFocusedBlockId: (id: string) => void;
  /** Closes the canvas's floating menus; they do not outlive a switch to a source view. */
  closeMenus: () => void;
  globalFindShortcut?: boolean;
  rawMarkdownOverride?: string | null;
  onViewModeChange?: (mode: ViewMode) => void;
  onRawMarkdownChange?: (text: string, blocks: Block[]) => void;
}

export function usePageViews(input: PageViewsInput) {
  const { rootRef, pageId, preferences, keymap, model } = input;
  const viewMode = preferences.viewMode;
  // The source views write page links with the pages' titles; the canvas does not render from them.
  const pages = usePageListWhile(viewMode !== "wysiwyg");
  // Names this editor's text highlights, so two editors on screen never clear each other's.
  const [editorKey] = useState(editor_key);
  const [flash, setFlash] = useState<{ id: string; nonce: number } | null>(null);
  const [canvasShown, setCanvasShown] = useState(viewMode === "wysiwyg");
  if (canvasShown !== (viewMode === "wysiwyg")) {
    setCanvasShown(!canvasShown);
    if (canvasShown) input.closeMenus();
  }

  useEffect(() => {
    if (flash === null) return;
    const timer = setTimeout(() => setFlash(null), OUTLINE_FLASH_MS);
    return () => clearTimeout(timer);
  }, [flash]);

  const views = useEditorViews({
    pageId,
    pages,
    blocks: model.blocks,
    viewMode,
    rawMarkdownOverride: input.rawMarkdownOverride,
    keymap,
    typewriterMode: preferences.typewriterMode,
    focusedBlockId: input.focusedBlockId,
    rootRef,
    onViewModeChange: (mode) => input.onViewModeChange?.(mode),
    onSourceBlocks: (blocks, text) => {
      model.commit(blocks);
      model.clear_history();
      input.onRawMarkdownChange?.(text, [...model.current_blocks()]);
    },
    onRevealBlock: (id) => {
      input.setFocusedBlockId(id);
      setFlash((current) => ({ id, nonce: (current?.nonce ?? 0) + 1 }));
      if (viewMode === "wysiwyg") model.request_caret({ id, placement: "end" });
    },
  });

  const find = useFind({
    pageId,
    blocks: model.blocks,
    sourceText: viewMode === "wysiwyg" ? null : views.sourceText,
    editorKey,
    rootRef,
    sourceTextareaRef: views.sourceTextareaRef,
    focusElement: (id) => input.focusTargets.current.get(id) ?? null,
    keymap,
    globalFindShortcut: input.globalFindShortcut ?? true,
    onCommitBlocks: (blocks) => model.commit(blocks),
    onSourceChange: views.change_source,
  });

  const on_root_key = (event: EditorKeyEvent) => {
    // Without a host to tell, the chord is left to the window's own handler.
    if (input.onViewModeChange !== undefined) views.on_view_key(event);
  };

  const preview = useStableCallbacks({
    /** A checkbox in the preview: the blocks change, and the source is written from them. */
    toggle_todo: (id: string) => {
      const next = update_block(model.current_blocks(), id, (block) =>
        changed_block(block, { props: { ...block.props, checked: block.props.checked !== true } }),
      );
      model.commit(next);
      const shown = [...model.current_blocks()];
      input.onRawMarkdownChange?.(page_markdown_from_blocks(shown, pages), shown);
    },
  });

  const sourceView =
    viewMode === "wysiwyg" ? null : (
      <SourceView
        mode={viewMode}
        text={views.sourceText ?? ""}
        preferences={preferences}
        keymap={keymap}
        textareaRef={views.sourceTextareaRef}
        onTextChange={views.change_source}
        onFocusChange={views.on_source_focus_change}
        onCaretChange={views.on_source_caret}
      />
    );
  const source =
    viewMode === "split" ? (
      <div className="nb-editor-split">
        {sourceView}
        <PreviewPane
          blocks={model.blocks}
          preferences={preferences}
          onToggleTodo={preview.toggle_todo}
        />
      </div>
    ) : (
      sourceView
    );

  const outline = preferences.showOutline ? (
    <OutlinePanel
      blocks={model.blocks}
      focusedBlockId={input.focusedBlockId}
      onChoose={views.choose_outline_entry}
    />
  ) : null;

  return {
    editorKey,
    /** A heading chosen in the outline, flashed for a moment. */
    flashBlockId: flash?.id ?? null,
    sourceText: views.sourceText,
    on_root_key,
    /** Above the main column's content. */
    findBar: find.bar,
    /** In place of the canvas outside the "wysiwyg" view. */
    source,
    /** Beside the main column. */
    outline,
  };
}
