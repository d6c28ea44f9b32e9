// New block ids, in a module of their own so code outside the editor can make one without
// loading the editor's block model.

function random_base36(length: number): string {
  let text = "";
  while (text.length < length) text += Math.random().toString(36).slice(2);
  return text.slice(0, length);
}

/** A random UUID, or a time-based id where the crypto facility is missing. */
export function new_block_id(): string {
  const source = globalThis.crypto as Crypto | undefined;
  if (source !== undefined && typeof source.randomUUID === "function") return source.randomUUID();
  return `blk-${Date.now().toString(36)}-${random_base36(7)}`;
}
