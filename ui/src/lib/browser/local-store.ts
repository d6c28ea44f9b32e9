// Small JSON stores in the browser's local storage. A write says whether it landed, so callers
// never report a change as saved when the quota or a blocked storage refused it.

export const STORAGE_WRITE_FAILED = "浏览器存储写入失败（空间不足或已被禁用），本次修改尚未保存";

function storage(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

export function read_text(key: string): string | null {
  try {
    return storage()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function write_text(key: string, text: string): boolean {
  const target = storage();
  if (target === null) return false;
  try {
    target.setItem(key, text);
    return true;
  } catch {
    return false;
  }
}

export function remove_key(key: string): void {
  try {
    storage()?.removeItem(key);
  } catch {
    // Nothing to remove from a blocked storage.
  }
}

/** The parsed value, or null when it is missing or not JSON. */
export function read_json(key: string): unknown {
  const text = read_text(key);
  if (text === null) return null;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return null;
  }
}

/** Stores the value or throws the write-failure message. */
export function write_json(key: string, value: unknown): void {
  if (!write_text(key, JSON.stringify(value))) throw new Error(STORAGE_WRITE_FAILED);
}

/**
 * The UTF-8 size of the text as the browser would write it (a lone surrogate becomes U+FFFD), counted
 * without encoding a copy: a document of several megabytes costs a few milliseconds, not tens.
 */
export function utf8_length(text: string): number {
  let size = text.length;
  for (let index = 0; index < text.length; index += 1) {
    const unit = text.charCodeAt(index);
    if (unit < 0x80) continue;
    if (unit < 0x800) {
      size += 1;
      continue;
    }
    const next = text.charCodeAt(index + 1);
    if (unit >= 0xd800 && unit <= 0xdbff && next >= 0xdc00 && next <= 0xdfff) {
      size += 2; // four bytes for the two units
      index += 1;
      continue;
    }
    size += 2;
  }
  return size;
}

export function is_record(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function now_iso(): string {
  return new Date().toISOString();
}

/** A random UUID, or the prefix, the time in base 36 and seven random base-36 characters. */
export function new_id(prefix: string): string {
  const source = globalThis.crypto as Crypto | undefined;
  if (source !== undefined && typeof source.randomUUID === "function") return source.randomUUID();
  const random = Math.random().toString(36).slice(2).padEnd(7, "0").slice(0, 7);
  return `${prefix}-${Date.now().toString(36)}-${random}`;
}

/** A copy that shares nothing with the store. */
export function copy<T>(value: T): T {
  return structuredClone(value);
}
