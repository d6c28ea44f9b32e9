// What the page editor mounts for its views and reading aids: the find bar, the source and split
// views, the outline panel, and the keys and highlight that go with them.
import { useEffect, useState, type KeyboardEvent, type RefObject } from "react";
import type { Keymap } from "../../lib/shortcuts/types";
import type { Block, Page } from "../../lib/types";
import type { BlockModel } from "../core/use-block-model";
import { useFind } from "../find/use-find";
import type { EditorPreferences, ViewMode } from "../model/preferences";
import { OutlinePanel } from "./outline-panel";
import { SourceView } from "./source-view";
import { useEditorViews } from "./use-editor-views";

const OUTLINE_FLASH_MS = 1800;

export interface PageViewsInput {
  rootRef: RefObject<HTMLElement | null>;
  pageId: string;
  pages: readonly Page[];
  preferences: EditorPreferences;
  keymap: Keymap;
  model: BlockModel;
  focusTargets: { readonly current: ReadonlyMap<string, HTMLElement> };
  focusedBlockId: string | null;
  setFocusedBlockId: (id: string) => void;
  globalFindShortcut?: boolean;
  rawMarkdownOverride?: string | null;
  onViewModeChange?: (mode: ViewMode) => void;
  onRawMarkdownChange?: (text: string, blocks: Block[]) => void;
}

function editor_key(): string {
  return `editor-${Math.random().toString(36).slice(2, 10)}`;
}

export function usePageViews(input: PageViewsInput) {
  const { rootRef, pageId, preferences, model, keymap } = input;
  const viewMode = preferences.viewMode;
  const [editorKey] = useState(editor_key);
  const [flash, setFlash] = useState<{ id: string; nonce: number } | null>(null);

  useEffect(() => {
    if (flash === null) return;
    const timer = setTimeout(() => setFlash(null), OUTLINE_FLASH_MS);
    return () => clearTimeout(timer);
  }, [flash]);

  const views = useEditorViews({
    pageId,
    pages: input.pages,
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

  const on_root_key = (event: KeyboardEvent) => {
    // Without a host to tell, the chord is left to the window's own handler.
    if (input.onViewModeChange !== undefined) views.on_view_key(event);
  };

  const source =
    viewMode === "wysiwyg" ? null : (
      <SourceView
        mode={viewMode}
        text={views.sourceText ?? ""}
        preferences={preferences}
        keymap={keymap}
        textareaRef={views.sourceTextareaRef}
        onTextChange={views.change_source}
        onFocusChange={views.on_source_focus_change}
      />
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
