// Saving one text file: the values saving needs live here, outside rendering, so timers, the
// window's flush and closing always see the current ones. Saves run one after another. Nothing
// is written while an encoding warning stands: undecodable bytes are only replaced, and a guessed
// encoding only written, once the user has seen the warning or has chosen an encoding.
import { ERROR_TEXT_RULES, error_text } from "../../lib/bridge";
import type { Timers } from "../../lib/save-queue";
import type { KnownFile, TextDocument, TextSaveResult } from "../../lib/commands/local-files";

export const AUTO_SAVE_DELAY_MS = 800;
const CONFLICT_PREFIX = "Conflict: ";

export type SaveStatus = "saved" | "dirty" | "saving" | "error";

/** Why saves wait for the user: bytes that did not decode, or an encoding only guessed. */
export type EncodingWarning = "undecodable" | "guessed" | null;

export const encoding_warning = (doc: TextDocument): EncodingWarning =>
  doc.hadErrors ? "undecodable" : doc.encodingStatus === "guessed" ? "guessed" : null;

export interface SaverEvents {
  status(status: SaveStatus): void;
  conflict(conflict: boolean): void;
  saving(saving: boolean): void;
  saved(result: TextSaveResult, encoding: string, lineEnding: string): void;
  failed(message: string): void;
  /** A save was asked for while an encoding warning stands. */
  held(encoding: string, warning: Exclude<EncodingWarning, null>): void;
}

export type WriteText = (
  path: string,
  content: string,
  encoding: string,
  lineEnding: string,
  expected: KnownFile | null,
) => Promise<TextSaveResult>;

const WINDOW_TIMERS: Timers = {
  set: (run, delayMs) => setTimeout(run, delayMs),
  clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

function ignore(): void {}

export class TextSaver {
  path: string;
  text: string;
  encoding: string;
  lineEnding: string;
  /** The file as last read or written, which a save expects to find. */
  known: KnownFile;
  dirty = false;
  warning: EncodingWarning;
  conflict = false;
  discarded = false;
  autoSave = true;
  private timer: unknown = null;
  private chain: Promise<unknown> = Promise.resolve();

  constructor(
    doc: TextDocument,
    private readonly write: WriteText,
    private readonly events: SaverEvents,
    private readonly timers: Timers = WINDOW_TIMERS,
  ) {
    this.path = doc.filePath;
    this.text = doc.content;
    this.encoding = doc.encoding;
    this.lineEnding = doc.lineEnding;
    this.known = { modifiedMs: doc.modifiedMs, contentHash: doc.contentHash };
    this.warning = encoding_warning(doc);
  }

  /**
   * The encoding to read the file in again: the one in use, or none while it is only a guess, so
   * a reload detects it anew instead of taking the guess as chosen.
   */
  reading_encoding(): string | null {
    return this.warning === "guessed" ? null : this.encoding;
  }

  /** Unsaved changes the window should write before it moves on. */
  is_dirty(): boolean {
    return this.dirty && this.warning === null && !this.conflict && !this.discarded;
  }

  edit(text: string): void {
    this.text = text;
    this.mark_dirty();
  }

  mark_dirty(): void {
    this.dirty = true;
    this.events.status("dirty");
    this.schedule();
  }

  schedule(): void {
    this.cancel_timer();
    if (!this.autoSave || this.warning !== null || this.conflict || !this.dirty) return;
    this.timer = this.timers.set(() => {
      this.timer = null;
      void this.save().catch(ignore);
    }, AUTO_SAVE_DELAY_MS);
  }

  set_auto_save(on: boolean): void {
    this.autoSave = on;
    if (on && this.dirty) void this.save().catch(ignore);
    else this.cancel_timer();
  }

  /** Later saves encode with `encoding`; choosing one stands in for the encoding warning. */
  convert_to(encoding: string): void {
    this.encoding = encoding;
    this.warning = null;
    this.mark_dirty();
  }

  /** False when the text already uses that line ending. */
  use_line_ending(lineEnding: string): boolean {
    if (lineEnding === this.lineEnding) return false;
    this.lineEnding = lineEnding;
    this.mark_dirty();
    return true;
  }

  /** The file changed on disk while the text was dirty. */
  raise_conflict(): void {
    this.cancel_timer();
    this.conflict = true;
    this.events.conflict(true);
  }

  /** The user has seen the warning, or took the guessed encoding as the file's. */
  dismiss_warning(): void {
    this.warning = null;
    this.schedule();
  }

  /** The document as read again from disk replaces everything saving knows. */
  reloaded(doc: TextDocument): void {
    this.cancel_timer();
    this.text = doc.content;
    this.encoding = doc.encoding;
    this.lineEnding = doc.lineEnding;
    this.known = { modifiedMs: doc.modifiedMs, contentHash: doc.contentHash };
    this.warning = encoding_warning(doc);
    this.dirty = false;
    this.conflict = false;
    this.events.conflict(false);
    this.events.status("saved");
  }

  discard(): void {
    this.cancel_timer();
    this.discarded = true;
  }

  /** Waits for every save queued so far. */
  settled(): Promise<void> {
    return this.chain.then(ignore, ignore);
  }

  /**
   * Writes the text when dirty (or always when forced, without the time check). Answers true
   * when nothing unsaved is left; false when the write failed or was held back.
   */
  save(force = false): Promise<boolean> {
    const run = this.chain.then(() => this.write_now(force));
    this.chain = run.catch(ignore);
    return run;
  }

  /**
   * The window's flush: save what is dirty (a held or conflicting text is left to the user),
   * else wait for the save in progress. False only when a save failed.
   */
  async flush(): Promise<boolean> {
    if (this.is_dirty()) return this.save();
    await this.settled();
    return !this.is_dirty();
  }

  private async write_now(force: boolean): Promise<boolean> {
    this.cancel_timer();
    if (this.discarded) return true;
    if (!this.dirty && !force) return true;
    if (this.warning !== null) {
      this.events.held(this.encoding, this.warning);
      return false;
    }
    const sent = this.text;
    const encoding = this.encoding;
    const lineEnding = this.lineEnding;
    this.events.status("saving");
    this.events.saving(true);
    try {
      const result = await this.write(
        this.path,
        sent,
        encoding,
        lineEnding,
        force ? null : this.known,
      );
      this.known = { modifiedMs: result.modifiedMs, contentHash: result.contentHash };
      this.dirty = this.text !== sent;
      this.conflict = false;
      this.events.conflict(false);
      this.events.saved(result, encoding, lineEnding);
      this.events.status(this.dirty ? "dirty" : "saved");
      if (this.dirty) this.schedule();
      return !this.dirty;
    } catch (error) {
      const raw = error instanceof Error ? error.message : String(error);
      if (raw.startsWith(CONFLICT_PREFIX)) {
        this.conflict = true;
        this.events.conflict(true);
        this.events.status("dirty");
        return false;
      }
      this.events.status("error");
      this.events.failed(`保存失败：${error_text(error, ERROR_TEXT_RULES.text_file)}`);
      return false;
    } finally {
      this.events.saving(false);
    }
  }

  private cancel_timer(): void {
    if (this.timer === null) return;
    this.timers.clear(this.timer);
    this.timer = null;
  }
}
