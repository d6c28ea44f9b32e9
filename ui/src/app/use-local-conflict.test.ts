import { describe, expect, it } from "vitest";
import { fake_timers } from "../lib/fake-timers";
import { PageSaveQueue } from "../lib/save-queue";
import { newest_version, type LocalConflict, type LocalSave } from "./use-local-conflict";

const PATH = "/notes/Goal.md";

const text = (markdown: string): LocalSave => ({ items: null, rawMarkdown: markdown });

/**
 * A local file's save queue whose store refuses every write, as one does once another program
 * changed the file: each refusal raises the conflict with the refused version.
 */
function setup() {
  const { timers, pending, run_all } = fake_timers();
  const state: { conflict: LocalConflict | null; written: string[] } = {
    conflict: null,
    written: [],
  };
  let release: (() => void) | null = null;
  const queue = new PageSaveQueue<LocalSave>({
    write: async (path, save) => {
      state.written.push(save.rawMarkdown ?? "");
      if (state.written.length > 1) await new Promise<void>((done) => (release = done));
      state.conflict = { filePath: path, ...save };
    },
    onSavingChange: () => {},
    onSaved: () => {},
    onFailed: () => {},
    timers,
  });
  /** The user's save, written and refused: the conflict stands with it. */
  const refused = async (markdown: string) => {
    queue.schedule(PATH, text(markdown));
    run_all();
    await expect.poll(() => state.conflict?.rawMarkdown).toBe(markdown);
  };
  // The user answers the dialog of the conflict as it stands.
  const newest = () => newest_version(queue, state.conflict!);
  return { queue, state, pending, run_all, refused, newest, release: () => release?.() };
}

describe("newest_version", () => {
  it("takes keys typed after the refused save from the queue instead of the refused text", async () => {
    const { queue, state, pending, refused, newest } = setup();
    await refused("kept copi");
    // The rest of the word waits for its timer when the user answers the dialog.
    queue.schedule(PATH, text("kept copied"));
    const chosen = await newest();
    expect(chosen).toEqual({ filePath: PATH, items: null, rawMarkdown: "kept copied" });
    // Taken, not written as well: it would only raise the conflict again.
    expect(pending.size).toBe(0);
    expect(queue.has_pending()).toBe(false);
    expect(state.written).toEqual(["kept copi"]);
  });

  it("takes a save already on its way, and answers once it has settled", async () => {
    const { queue, state, run_all, refused, newest, release } = setup();
    await refused("kept copi");
    queue.schedule(PATH, text("kept copied"));
    run_all();
    await expect.poll(() => state.written.length).toBe(2);
    let chosen: LocalConflict | undefined;
    void newest().then((conflict) => (chosen = conflict));
    await new Promise((done) => setTimeout(done, 0));
    expect(chosen).toBeUndefined();
    release();
    await expect.poll(() => chosen?.rawMarkdown).toBe("kept copied");
  });

  it("answers the conflict as it stands when nothing was typed after it", async () => {
    const { state, refused, newest } = setup();
    await refused("mine");
    expect(await newest()).toBe(state.conflict);
  });
});
