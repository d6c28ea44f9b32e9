// The block editor of a page. It holds the page's blocks, turns every user action into a new
// complete list and hands that list to its host through `onBlocksChange`; the host saves it.
import {
  useEffect,
  useRef,
  useState,
  type ClipboardEvent,
  type KeyboardEvent,
  type MouseEvent,
} from "react";
import { useLatest } from "../components/use-latest";
import { default_keymap } from "../lib/shortcuts/keymap";
import { mark_page_editable } from "../lib/page-editable";
import { load_formula_renderer } from "./formula/render-formula";
import type { Block, Page } from "../lib/types";
import { bottom_pad_edit, index_of, list_numbers } from "./model/block-list";
import type { EditorPreferences, ViewMode } from "./model/preferences";
import { count_editor_stats, type EditorStats } from "./model/stats";
import {
  copy_block_reference,
  InlineToolbar,
  open_link_target,
  tag_at_point,
  useTagHighlights,
  WikiLinkPicker,
  type WikiLinkPickerProps,
} from "./inline";
import { blocks_from_markdown_text } from "./markdown";
import { BlockActionMenu } from "./core/action-menu";
import { block_action_for, chord_text } from "./core/block-actions";
import { EditorBlockRow } from "./core/block-row";
import { choose_slash_entry, link_created_page, link_page_at_trigger } from "./core/menu-choices";
import {
  localise_remote_images,
  markdown_paste_edit,
  paste_attachment,
  paste_image,
  type PasteContext,
} from "./core/paste";
import { SlashMenu } from "./core/slash-menu";
import { useStableCallbacks } from "./core/stable-callbacks";
import { useBlockModel } from "./core/use-block-model";
import { useCaretPlacement, useHighlight } from "./core/use-editor-effects";
import { useDragDrop } from "./core/use-drag-drop";
import { useRowWindow } from "./core/use-row-window";
import {
  useEditOperations,
  type ActionMenuState,
  type FloatingMenu,
} from "./core/use-edit-operations";
import { useEditorPages, usePageListReader } from "./page-list";
import { is_local_page_id, type EditorRowCallbacks } from "./row-contract";
import { usePageViews } from "./views/page-views";
import "./editor.css";
import "./core/block-menus.css";

export interface PageEditorProps {
  pageId: string;
  blocks: Block[];
  fullWidth?: boolean;
  fontStyle?: "sans" | "serif" | "mono" | "custom";
  highlightBlockId?: string | null;
  /** With `keybindings`: the effective keymap. */
  preferences: EditorPreferences;
  onBlocksChange: (blocks: Block[]) => void;
  onStatsChange?: (stats: EditorStats) => void;
  onNavigatePage: (pageId: string) => void;
  onNavigatePageInNewTab?: (pageId: string) => void;
  onTagClick?: (tag: string) => void;
  /** Creates a page under this one; without it the editor offers no sub-pages. */
  onCreateSubpage?: (title: string) => Promise<Page>;
  /** Whether Ctrl+F on the page body opens this editor's find bar (false in the split pane). */
  globalFindShortcut?: boolean;
  rawMarkdownOverride?: string | null;
  onViewModeChange?: (mode: ViewMode) => void;
  onRawMarkdownChange?: (text: string, blocks: Block[]) => void;
}

const DEFAULT_KEYMAP = default_keymap();

function is_undo(event: KeyboardEvent): boolean {
  return (
    (event.ctrlKey || event.metaKey) && !event.shiftKey && !event.altKey && event.code === "KeyZ"
  );
}

function is_redo(event: KeyboardEvent): boolean {
  const ctrl = event.ctrlKey || event.metaKey;
  if (!ctrl || event.altKey) return false;
  return (event.shiftKey && event.code === "KeyZ") || (!event.shiftKey && event.code === "KeyY");
}

// Counting a long page reads all of its text, so it waits for a pause in typing.
const STATS_DELAY_MS = 250;

function useStatsReport(
  blocks: readonly Block[],
  markdown: string | null | undefined,
  onStatsChange: ((stats: EditorStats) => void) | undefined,
) {
  const report = useLatest(onStatsChange);
  const reported = useRef("");
  useEffect(() => {
    let stop = () => {};
    const timer = setTimeout(() => {
      stop = count_editor_stats(blocks, markdown, (stats) => {
        const key = JSON.stringify(stats);
        if (key === reported.current) return;
        reported.current = key;
        report.current?.(stats);
      });
    }, STATS_DELAY_MS);
    return () => {
      clearTimeout(timer);
      stop();
    };
  }, [blocks, markdown, report]);
}

/** The link picker lists the pages as they are now; it alone renders when the list changes. */
function PageLinkPicker(props: Omit<WikiLinkPickerProps, "pages">) {
  const pages = useEditorPages();
  return <WikiLinkPicker {...props} pages={pages} />;
}

export function PageEditor(props: PageEditorProps) {
  const { pageId, preferences } = props;
  const keymap = preferences.keybindings ?? DEFAULT_KEYMAP;
  // Read when needed, not rendered from: a page added or saved elsewhere renders no editor.
  const readPages = usePageListReader();
  const model = useBlockModel(pageId, props.blocks, readPages, props.onBlocksChange);
  const blocks = model.blocks;
  const [focusedId, setFocusedId] = useState<string | null>(null);
  const [menu, setMenu] = useState<FloatingMenu | null>(null);
  const [actionMenu, setActionMenu] = useState<ActionMenuState | null>(null);
  const closeMenus = () => {
    setMenu(null);
    setActionMenu(null);
  };
  const operations = useEditOperations({
    model,
    setMenu,
    setActionMenu,
    setFocusedId: (id) => setFocusedId((current) => (current === id ? current : id)),
    closeMenus,
  });
  const drag = useDragDrop(model, closeMenus);
  const paste: PasteContext = {
    pageId,
    imageSaveMode: preferences.imageSaveMode,
    blocks: model.current_blocks,
    apply: operations.apply,
  };
  const callbacks: EditorRowCallbacks = useStableCallbacks({
    currentPages: readPages,
    ...operations.rows,
    ...drag.handlers,
    onPasteImageFile: (id: string, file: File, replace: boolean) =>
      void paste_image(paste, id, file, replace),
    onPasteAttachmentFile: (id: string, file: File, replace: boolean) =>
      void paste_attachment(paste, id, file, replace),
    onSmartMarkdownPaste: (id: string, markdown: string) => {
      const parsed = blocks_from_markdown_text(pageId, markdown, readPages());
      const edit = markdown_paste_edit(model.current_blocks(), id, parsed);
      if (edit === null) return;
      operations.apply(edit);
      localise_remote_images(paste, parsed);
    },
  });
  useCaretPlacement(model, operations.focusTargets);
  useEffect(() => {
    mark_page_editable();
    // Once the page can be typed into, so a formula typed or pasted next renders at once.
    void load_formula_renderer();
  }, []);
  const highlighted = useHighlight(props.highlightBlockId ?? null);
  const rootRef = useRef<HTMLDivElement>(null);
  const views = usePageViews({
    ...props,
    keymap,
    rootRef,
    model,
    focusTargets: operations.focusTargets,
    focusedBlockId: focusedId,
    setFocusedBlockId: setFocusedId,
    closeMenus,
  });
  const [canvas, setCanvas] = useState<HTMLDivElement | null>(null);

  // The source text counts its own lines while it is shown; a local file's text stands for it.
  const markdown =
    (preferences.viewMode === "wysiwyg" ? null : views.sourceText) ?? props.rawMarkdownOverride;
  useStatsReport(blocks, markdown, props.onStatsChange);

  const menuContext = {
    model,
    operations,
    callbacks,
    createSubpage: props.onCreateSubpage,
  };
  const close_menu_with = (act: (open: FloatingMenu) => void) => {
    const open = menu;
    setMenu(null);
    if (open !== null) act(open);
  };

  const on_root_keys = (event: KeyboardEvent<HTMLDivElement>) => {
    if (preferences.viewMode !== "wysiwyg") return;
    if (event.nativeEvent.isComposing || event.keyCode === 229) return;
    if (!(event.target instanceof Element) || event.target.closest(".nb-editor-inline-toolbar"))
      return;
    const action = block_action_for(event, keymap);
    if (action === null) return;
    event.preventDefault();
    event.stopPropagation();
    const row = event.target.closest("[data-block-id]")?.getAttribute("data-block-id");
    const target = row ?? focusedId ?? blocks[0]?.id;
    if (target !== undefined) operations.run_action(target, action);
  };

  const on_canvas_keys = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.nativeEvent.isComposing || event.target instanceof HTMLInputElement) return;
    const move = is_undo(event) ? model.undo : is_redo(event) ? model.redo : null;
    if (move === null) return;
    event.preventDefault();
    event.stopPropagation();
    closeMenus();
    move();
  };

  const on_root_click = (event: MouseEvent<HTMLDivElement>) => {
    if (!(event.target instanceof Element)) return;
    const anchor = event.target.closest("a");
    const ctrl = event.ctrlKey || event.metaKey;
    const pageLink = anchor?.getAttribute("data-page-id") ?? null;
    const isPageLink = pageLink !== null || anchor?.classList.contains("nb-wiki-link") === true;
    const editable = event.target.closest<HTMLElement>('[contenteditable="true"]');
    if (!isPageLink && ctrl && props.onTagClick !== undefined && editable !== null) {
      const tag = tag_at_point(editable, event.clientX, event.clientY);
      if (tag !== null) {
        event.preventDefault();
        props.onTagClick(tag);
        return;
      }
    }
    if (anchor === null) return;
    if (isPageLink) {
      event.preventDefault();
      if (pageLink === null || pageLink === "") return;
      if (ctrl && props.onNavigatePageInNewTab !== undefined)
        props.onNavigatePageInNewTab(pageLink);
      else props.onNavigatePage(pageLink);
      return;
    }
    const inEditable = anchor.closest("[data-block-editable-id]") !== null;
    if (!anchor.classList.contains("nb-inline-link") && !inEditable) return;
    event.preventDefault();
    const href = anchor.getAttribute("href") ?? "";
    const selected = (window.getSelection()?.toString() ?? "") !== "";
    if ((selected && !ctrl) || href === "" || href === "#") return;
    open_link_target(href);
  };

  const on_root_paste = (event: ClipboardEvent<HTMLDivElement>) => {
    const file = event.clipboardData.files[0];
    const target = event.target instanceof Element ? event.target : null;
    if (file === undefined || !file.type.startsWith("image/")) return;
    if (target?.closest("[data-block-editable-id], input, textarea") !== null) return;
    event.preventDefault();
    const into = focusedId ?? blocks[blocks.length - 1]?.id;
    if (into !== undefined) callbacks.onPasteImageFile(into, file, false);
  };

  const menuBlockIndex = index_of(blocks, actionMenu?.blockId);
  const menuBlock = blocks[menuBlockIndex];
  // Finding, the outline and a pointed-at block work on the rows themselves: they get them all.
  const segments = useRowWindow({
    pageId,
    canvas,
    blocks,
    all: views.findBar !== null || views.outline !== null || highlighted !== null,
    held: [
      index_of(blocks, model.caret?.target.id),
      index_of(blocks, focusedId),
      menuBlockIndex,
      index_of(blocks, drag.draggingId),
      index_of(blocks, drag.indicator?.blockId),
    ],
  });
  // Rows built by scrolling get their tags painted too.
  useTagHighlights(canvas, views.editorKey, segments, preferences.viewMode);

  const wysiwyg = preferences.viewMode === "wysiwyg";
  const numbers = list_numbers(blocks);
  const focused = focusedId ?? (preferences.focusMode ? (blocks[0]?.id ?? null) : null);
  const addTitle = `点击在下方添加新块 (${chord_text(keymap, "block.insertBelow")})`;
  const dragTitle = `拖动排序 · 点击打开块菜单 (${chord_text(keymap, "block.openMenu")})`;
  const fullWidth = (props.fullWidth ?? true) || preferences.viewMode !== "wysiwyg";
  const rootClasses = [
    "nb-editor-root",
    `nb-editor-font-${props.fontStyle ?? "sans"}`,
    fullWidth ? "is-full-width" : "",
    preferences.focusMode ? "nb-focus-mode" : "",
    preferences.typewriterMode ? "nb-typewriter-mode" : "",
  ];
  const row = (block: Block, index: number) => (
    <EditorBlockRow
      key={block.id}
      block={block}
      pageId={pageId}
      preferences={preferences}
      readOnly={false}
      isOnlyBlock={blocks.length === 1}
      listNumber={numbers[index] ?? 0}
      callbacks={callbacks}
      focused={focused === block.id}
      highlighted={(views.flashBlockId ?? highlighted) === block.id}
      menuOpen={actionMenu?.blockId === block.id}
      dragging={drag.draggingId === block.id}
      dropSide={drag.indicator?.blockId === block.id ? drag.indicator.side : null}
      addTitle={addTitle}
      dragTitle={dragTitle}
    />
  );

  return (
    <div
      className={rootClasses.filter((name) => name !== "").join(" ")}
      data-view-mode={preferences.viewMode}
      ref={rootRef}
      onKeyDown={(event) => {
        views.on_root_key(event);
        if (!event.isPropagationStopped()) on_root_keys(event);
      }}
      onClick={on_root_click}
      onPaste={on_root_paste}
    >
      <div className={`nb-editor-workspace-row${views.outline !== null ? " has-outline" : ""}`}>
        <div className="nb-editor-main-col">
          {views.findBar}
          {views.source ?? (
            <>
              <div
                ref={setCanvas}
                className="nb-editor-list nb-editor-canvas"
                onKeyDownCapture={on_canvas_keys}
              >
                {/* One flat list, so a row keeps its element when a spacer appears before it. */}
                {segments.flatMap((segment) =>
                  segment.kind === "gap"
                    ? [
                        <div
                          key={`gap:${blocks[segment.start]?.id}`}
                          className="nb-editor-row-gap"
                          style={{ height: segment.height }}
                          aria-hidden
                        />,
                      ]
                    : blocks
                        .slice(segment.start, segment.end)
                        .map((block, offset) => row(block, segment.start + offset)),
                )}
              </div>
              <div
                className="nb-editor-bottom-pad"
                onClick={() => operations.apply(bottom_pad_edit(model.current_blocks(), pageId))}
              />
            </>
          )}
        </div>
        {views.outline}
      </div>
      {wysiwyg && (
        <PageLinkPicker
          open={menu?.mode === "wikilink"}
          query={menu?.query ?? ""}
          anchor={menu?.anchor ?? null}
          currentPageId={pageId}
          canCreate={props.onCreateSubpage !== undefined}
          onChoosePage={(page) =>
            close_menu_with((open) => link_page_at_trigger(menuContext, open, page))
          }
          onChooseCreate={(title) =>
            close_menu_with((open) => void link_created_page(menuContext, open, title))
          }
          onClose={() => setMenu(null)}
        />
      )}
      {wysiwyg && <InlineToolbar root={canvas} pageId={pageId} keymap={keymap} />}
      {wysiwyg && menu?.mode === "slash" && (
        <SlashMenu
          query={menu.query}
          anchor={menu.anchor}
          canCreateSubpage={props.onCreateSubpage !== undefined}
          fromGutter={menu.fromGutter}
          keymap={keymap}
          onChoose={(type) =>
            close_menu_with((open) => choose_slash_entry(menuContext, open, type))
          }
          onClose={() => setMenu(null)}
        />
      )}
      {wysiwyg && actionMenu !== null && menuBlock !== undefined && (
        <BlockActionMenu
          block={menuBlock}
          index={menuBlockIndex}
          count={blocks.length}
          anchor={actionMenu.anchor}
          keymap={keymap}
          canCopyReference={!is_local_page_id(pageId) && menuBlock.blockType !== "ref"}
          onCopyReference={() => {
            setActionMenu(null);
            void copy_block_reference({ pageId, blockId: menuBlock.id });
          }}
          onAction={(action) => operations.run_action(menuBlock.id, action)}
          onClose={() => setActionMenu(null)}
        />
      )}
    </div>
  );
}
