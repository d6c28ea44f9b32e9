// The root's memory of encrypted pages: the keys of unlocked pages and the ids of every page seen
// encrypted in this run. Nothing here is ever stored. Every block save of a workspace page goes
// through `save`, which encrypts unlocked pages and refuses plaintext for locked ones.
import { build_envelope_block, find_envelope_block, type PageKey } from "../../lib/page-crypto";
import { RefusedSaveError } from "../../lib/save-queue";
import type { SaveBase, SaveBlockItem } from "../../lib/types";
import { save_items } from "../use-page-session";

export const LOCKED_PLAINTEXT_REFUSED = "这篇笔记已加密且处于锁定状态，没有保存明文";

export interface UnlockEntry {
  key: PageKey;
  /** The id the envelope block keeps across saves. */
  blockId: string;
}

export type WriteBlocks = (
  pageId: string,
  items: SaveBlockItem[],
  base?: SaveBase,
) => Promise<unknown>;

export class PageUnlockState {
  private readonly keys = new Map<string, UnlockEntry>();
  private readonly encrypted = new Set<string>();
  private readonly listeners = new Set<() => void>();
  private changes = 0;
  private readonly write: WriteBlocks;

  constructor(write: WriteBlocks) {
    this.write = write;
  }

  entry(pageId: string): UnlockEntry | undefined {
    return this.keys.get(pageId);
  }

  /** Stores or (with undefined) drops the key of a page. */
  set_entry(pageId: string, entry: UnlockEntry | undefined): void {
    if (entry === undefined) this.keys.delete(pageId);
    else this.keys.set(pageId, entry);
    this.changed();
  }

  /** Drops every key; answers the ids of the pages that were unlocked. */
  drop_all(): string[] {
    const ids = [...this.keys.keys()];
    this.keys.clear();
    this.changed();
    return ids;
  }

  is_encrypted(pageId: string): boolean {
    return this.encrypted.has(pageId);
  }

  set_encrypted(pageId: string, on: boolean): void {
    if (on === this.encrypted.has(pageId)) return;
    if (on) this.encrypted.add(pageId);
    else this.encrypted.delete(pageId);
    this.changed();
  }

  /**
   * The encrypting save. A list counts as an envelope only when its first block really holds one:
   * a code block that merely carries the language is plaintext like any other. Only a list
   * written as given names the base it was made from.
   */
  save = async (pageId: string, items: SaveBlockItem[], base?: SaveBase): Promise<unknown> => {
    const entry = this.keys.get(pageId);
    if (find_envelope_block(items) !== null) return this.write(pageId, items);
    if (entry === undefined) {
      if (this.encrypted.has(pageId)) throw new RefusedSaveError(LOCKED_PLAINTEXT_REFUSED);
      return this.write(pageId, items, base);
    }
    const now = new Date().toISOString();
    const blocks = items.map((item) => ({ ...item, pageId, createdAt: now, updatedAt: now }));
    const envelope = await build_envelope_block(entry.key, pageId, blocks, entry.blockId);
    return this.write(pageId, save_items([envelope]));
  };

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  version = (): number => this.changes;

  private changed(): void {
    this.changes += 1;
    for (const listener of this.listeners) listener();
  }
}
