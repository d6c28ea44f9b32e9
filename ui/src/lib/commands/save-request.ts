// The request of a whole-page save, written as UTF-8 bytes from bytes kept per block item: the
// editor sends its whole page at every save, and a keystroke in a long page changes one item, so
// only that item is written again. The bytes are `JSON.stringify({ pageId, blocks, ...base })`
// encoded.
import type { SaveBase, SaveBlockItem } from "../types";

const encoder = new TextEncoder();

// Only frozen items are kept: their bytes can never go stale. A kept item's `props` object is the
// block's own, which the editor replaces and never changes in place.
const item_bytes = new WeakMap<SaveBlockItem, Uint8Array>();

function bytes_of(item: SaveBlockItem): Uint8Array {
  let bytes = item_bytes.get(item);
  if (bytes === undefined) {
    bytes = encoder.encode(JSON.stringify(item));
    if (Object.isFrozen(item)) item_bytes.set(item, bytes);
  }
  return bytes;
}

const COMMA = encoder.encode(",");

/**
 * `JSON.stringify({ pageId, blocks, ...base })` as UTF-8, each kept item's bytes written once.
 * Copied piece by piece into one array: a text joined from ten thousand pieces costs the engine
 * far more to flatten and encode when it is sent.
 */
export function save_request_bytes(
  pageId: string,
  blocks: readonly SaveBlockItem[],
  base?: SaveBase,
): Uint8Array {
  const head = encoder.encode(`{"pageId":${JSON.stringify(pageId)},"blocks":[`);
  const TAIL = encoder.encode(base === undefined ? "]}" : `],${JSON.stringify(base).slice(1)}`);
  const pieces = blocks.map(bytes_of);
  let length = head.length + Math.max(pieces.length - 1, 0) + TAIL.length;
  for (const piece of pieces) length += piece.length;
  const request = new Uint8Array(length);
  request.set(head);
  let at = head.length;
  pieces.forEach((piece, index) => {
    if (index > 0) request.set(COMMA, at++);
    request.set(piece, at);
    at += piece.length;
  });
  request.set(TAIL, at);
  return request;
}
