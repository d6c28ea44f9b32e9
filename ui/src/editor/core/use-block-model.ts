// The editor's block list with its history: adopting blocks from the host, committing edits,
// undo and redo, and the caret placement that follows an edit.
import { useCallback, useLayoutEffect, useRef, useState } from "react";
import { useLatest } from "../../components/use-latest";
import type { Block, Page } from "../../lib/types";
import { upgrade_inline_markdown } from "../markdown";
import { compute_plain_text } from "../model/block-text";
import { committed_list, renumber, type CaretTarget } from "../model/block-list";
import { is_rich_type, new_block } from "../model/block-types";
import {
  EMPTY_HISTORY,
  first_difference,
  record_change,
  redo,
  undo,
  type EditHistory,
  type HistoryStep,
} from "../model/history";

interface EditorModel {
  pageId: string;
  /** The `blocks` input this model was built from. */
  source: readonly Block[];
  /** The list last handed to the host; coming back unchanged, it is not adopted again. */
  emitted: readonly Block[] | null;
  blocks: readonly Block[];
  history: EditHistory;
}

export interface CaretRequest {
  target: CaretTarget;
  nonce: number;
}

function upgraded_cells(value: unknown, pages: readonly Page[]): unknown {
  if (Array.isArray(value)) return value.map((cell) => upgraded_cells(cell, pages));
  return typeof value === "string" && value !== "" ? upgrade_inline_markdown(value, pages) : value;
}

/** Markdown marks left in stored rich text or table cells become elements. */
function upgraded(block: Block, pages: readonly Page[]): Block {
  if (block.blockType === "table") {
    const headers = upgraded_cells(block.props.headers, pages);
    const rows = upgraded_cells(block.props.rows, pages);
    if (
      JSON.stringify([headers, rows]) === JSON.stringify([block.props.headers, block.props.rows])
    ) {
      return block;
    }
    const props = { ...block.props, headers, rows };
    return { ...block, props, plainText: compute_plain_text("table", block.content, props) };
  }
  if (!is_rich_type(block.blockType) || block.content === "") return block;
  const content = upgrade_inline_markdown(block.content, pages);
  if (content === block.content) return block;
  return {
    ...block,
    content,
    plainText: compute_plain_text(block.blockType, content, block.props),
  };
}

/**
 * Blocks from the store in their order, numbered by position, inline Markdown upgraded; an empty
 * page shows a paragraph. Shown, not saved: nothing is written until the user edits.
 */
export function normalise_blocks(
  pageId: string,
  blocks: readonly Block[],
  pages: readonly Page[],
): Block[] {
  if (blocks.length === 0) return [new_block(pageId, "paragraph")];
  const sorted = [...blocks].sort((a, b) => a.sortOrder - b.sortOrder);
  return renumber(sorted.map((block) => upgraded(block, pages)));
}

/** The blocks `incoming` has after every block of `base`, in its order; null when it has not. */
function added_at_end(base: readonly Block[] | null, incoming: readonly Block[]): Block[] | null {
  if (base === null || base.length === 0 || incoming.length <= base.length) return null;
  for (let index = 0; index < base.length; index += 1) {
    if (incoming[index] !== base[index]) return null;
  }
  return incoming.slice(base.length);
}

function appended(list: readonly Block[], added: readonly Block[]): Block[] {
  const at = list.length;
  return [
    ...list,
    ...added.map((block, offset) =>
      block.sortOrder === at + offset ? block : { ...block, sortOrder: at + offset },
    ),
  ];
}

/**
 * The model with blocks the host added at the end of the list it gave (a long page's later
 * parts): the edits and their history stay, and only the added blocks are upgraded.
 */
function extended(model: EditorModel, incoming: readonly Block[], pages: readonly Page[]) {
  // What the host holds: the list last handed to it, or else the one it gave.
  const added = added_at_end(model.emitted ?? model.source, incoming);
  if (added === null) return null;
  const shown = [...added]
    .sort((a, b) => a.sortOrder - b.sortOrder)
    .map((block) => upgraded(block, pages));
  const { past, future } = model.history;
  return {
    ...model,
    source: incoming,
    emitted: null,
    blocks: appended(model.blocks, shown),
    history: {
      ...model.history,
      past: past.map((list) => appended(list, shown)),
      future: future.map((list) => appended(list, shown)),
    },
  };
}

function adopted(pageId: string, source: readonly Block[], pages: readonly Page[]): EditorModel {
  return {
    pageId,
    source,
    emitted: null,
    blocks: normalise_blocks(pageId, source, pages),
    history: EMPTY_HISTORY,
  };
}

export function useBlockModel(
  pageId: string,
  incoming: readonly Block[],
  /** The page list, read when blocks are adopted. */
  readPages: () => readonly Page[],
  onBlocksChange: (blocks: Block[]) => void,
) {
  const [model, setModel] = useState(() => adopted(pageId, incoming, readPages()));
  const [caret, setCaret] = useState<CaretRequest | null>(null);
  const report = useLatest(onBlocksChange);
  // Handlers read and write the newest model here, so two edits before a render never lose one.
  const latest = useRef(model);

  let shown = model;
  const fromOutside = incoming !== model.source && incoming !== model.emitted;
  if (pageId !== model.pageId || fromOutside) {
    const pages = readPages();
    shown =
      (pageId === model.pageId ? extended(model, incoming, pages) : null) ??
      adopted(pageId, incoming, pages);
    setModel(shown);
  }
  useLayoutEffect(() => {
    latest.current = model;
  }, [model]);

  const store = useCallback((next: EditorModel) => {
    latest.current = next;
    setModel(next);
  }, []);

  const request_caret = useCallback((target: CaretTarget | null) => {
    if (target !== null) setCaret((current) => ({ target, nonce: (current?.nonce ?? 0) + 1 }));
  }, []);

  /** Every edit ends here: the list is numbered, recorded, shown and reported. */
  const commit = useCallback(
    (blocks: readonly Block[], target: CaretTarget | null = null) => {
      const current = latest.current;
      const list = committed_list(blocks, current.pageId);
      const history = record_change(current.history, current.blocks, list, Date.now());
      store({ ...current, blocks: list, emitted: list, history });
      report.current(list);
      request_caret(target);
    },
    [store, report, request_caret],
  );

  const step = useCallback(
    (move: (history: EditHistory, current: readonly Block[]) => HistoryStep | null): boolean => {
      const current = latest.current;
      const result = move(current.history, current.blocks);
      if (result === null) return false;
      const list = [...result.blocks];
      store({ ...current, blocks: list, emitted: list, history: result.history });
      report.current(list);
      const changed = first_difference(current.blocks, list);
      if (changed !== null) request_caret({ id: changed, placement: "end" });
      return true;
    },
    [store, report, request_caret],
  );

  const clear_history = useCallback(() => {
    store({ ...latest.current, history: EMPTY_HISTORY });
  }, [store]);

  const current_blocks = useCallback(() => latest.current.blocks, []);

  return {
    blocks: shown.blocks,
    caret,
    commit,
    request_caret,
    undo: useCallback(() => step(undo), [step]),
    redo: useCallback(() => step(redo), [step]),
    clear_history,
    current_blocks,
  };
}

export type BlockModel = ReturnType<typeof useBlockModel>;
