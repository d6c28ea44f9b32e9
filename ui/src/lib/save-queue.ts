// Debounced saving of page blocks. Every edit replaces the page's pending block list and restarts
// the timer; a pending list of another page is written at once. A failed write keeps the page
// dirty, so the next change, flush, page switch or close writes it again: nothing typed is
// dropped because one write failed. Only a refused list is dropped, since retrying it later could
// write it over content it was refused for.
import type { SaveBlockItem } from "./types";

export const SAVE_FAILED_MESSAGE = "保存失败，请检查磁盘权限或稍后重试";
export const PAGE_SAVE_DELAY_MS = 300;

/** A write the store turned down for good: trying the same list again would only fail again. */
export class RefusedSaveError extends Error {
  override name = "RefusedSaveError";
}

/** The text of a failed save: a refusal says why, anything else gets the caller's message. */
export function save_failure_text(error: unknown, fallback: string): string {
  return error instanceof RefusedSaveError ? error.message : fallback;
}

export interface Timers {
  set(run: () => void, delayMs: number): unknown;
  clear(handle: unknown): void;
}

const WINDOW_TIMERS: Timers = {
  set: (run, delayMs) => setTimeout(run, delayMs),
  clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

/** Work done one piece at a time: each piece starts once the ones queued before it settled. */
export class InTurn {
  private chain: Promise<unknown> = Promise.resolve();

  /** Runs `work` after every piece queued so far; later pieces wait for it. */
  run<R>(work: () => Promise<R>): Promise<R> {
    const run = this.chain.then(work);
    this.chain = run.catch(() => undefined);
    return run;
  }

  /** Settles once every piece queued so far has. */
  settled(): Promise<unknown> {
    return this.chain;
  }
}

/** `T` is what one save writes: a page's block list, or a local file's blocks or text. */
export interface SaveQueueOptions<T = SaveBlockItem[]> {
  write(pageId: string, items: T): Promise<unknown>;
  onSavingChange(saving: boolean): void;
  onSaved(pageId: string): void;
  onFailed(pageId: string, error: unknown): void;
  delayMs?: number;
  timers?: Timers;
  /**
   * The turns the writes take, when they share them with other work that must reach the store
   * in the order it was made (`write` then must not wait for a turn itself).
   */
  turns?: InTurn;
}

export class PageSaveQueue<T = SaveBlockItem[]> {
  private readonly dirty = new Map<string, T>();
  private timer: unknown = null;
  private writing = 0;
  // Writes run one after another, so an older list can never land after a newer one.
  private readonly turns: InTurn;
  private readonly options: SaveQueueOptions<T>;
  private readonly timers: Timers;

  constructor(options: SaveQueueOptions<T>) {
    this.options = options;
    this.timers = options.timers ?? WINDOW_TIMERS;
    this.turns = options.turns ?? new InTurn();
  }

  /** The page's whole block list after an edit. */
  schedule(pageId: string, items: T): void {
    this.dirty.set(pageId, items);
    this.cancel_timer();
    for (const other of [...this.dirty.keys()]) {
      if (other !== pageId) void this.write_in_turn(other);
    }
    this.timer = this.timers.set(() => {
      this.timer = null;
      void this.write_in_turn(pageId);
    }, this.options.delayMs ?? PAGE_SAVE_DELAY_MS);
    this.report();
  }

  /** Writes every dirty page now; true when all of them are stored. */
  async flush(): Promise<boolean> {
    this.cancel_timer();
    let stored = true;
    for (const pageId of [...this.dirty.keys()]) {
      if (!(await this.write_in_turn(pageId))) stored = false;
    }
    await this.turns.settled();
    return stored && this.dirty.size === 0;
  }

  has_pending(): boolean {
    return this.dirty.size > 0 || this.writing > 0;
  }

  /** The page's newest list not stored yet: waiting for its timer or on its way. */
  unstored(pageId: string): T | undefined {
    return this.dirty.get(pageId);
  }

  is_dirty(pageId: string): boolean {
    return this.dirty.has(pageId);
  }

  /** Drops a page's unwritten list (the page is gone, or its list is handled elsewhere). */
  forget(pageId: string): T | undefined {
    const dropped = this.dirty.get(pageId);
    this.dirty.delete(pageId);
    if (this.dirty.size === 0) this.cancel_timer();
    this.report();
    return dropped;
  }

  /** Runs `work` after every write queued so far; later writes wait for it. */
  in_turn<R>(work: () => Promise<R>): Promise<R> {
    return this.turns.run(work);
  }

  private cancel_timer(): void {
    if (this.timer === null) return;
    this.timers.clear(this.timer);
    this.timer = null;
  }

  private write_in_turn(pageId: string): Promise<boolean> {
    return this.in_turn(() => this.write(pageId));
  }

  private async write(pageId: string): Promise<boolean> {
    const items = this.dirty.get(pageId);
    if (items === undefined) return true;
    this.writing += 1;
    this.report();
    try {
      await this.options.write(pageId, items);
      // A newer list that arrived meanwhile stays dirty and is written by its own timer.
      if (this.dirty.get(pageId) === items) this.dirty.delete(pageId);
      this.options.onSaved(pageId);
      return true;
    } catch (error) {
      if (error instanceof RefusedSaveError && this.dirty.get(pageId) === items) {
        this.dirty.delete(pageId);
      }
      this.options.onFailed(pageId, error);
      return false;
    } finally {
      this.writing -= 1;
      this.report();
    }
  }

  private report(): void {
    this.options.onSavingChange(this.has_pending());
  }
}
