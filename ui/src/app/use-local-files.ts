// Markdown files on disk edited in the main window: opening, the debounced save that checks for
// changes made by other programs, and following renames and removals made in the folder tree.
import { useCallback, useEffect, useState } from "react";
import { useLatest } from "../components/use-latest";
import { ERROR_TEXT_RULES, error_text } from "../lib/bridge";
import {
  LocalFileConflictError,
  open_local_markdown_file,
  save_local_markdown_file,
  type LocalDocument,
} from "../lib/commands/local-files";
import { is_at_or_below, is_markdown_path, moved_path } from "../lib/local-paths";
import {
  PageSaveQueue,
  RefusedSaveError,
  SAVE_FAILED_MESSAGE,
  save_failure_text,
} from "../lib/save-queue";
import type { Block, SaveBlockItem } from "../lib/types";
import type { ShowToast } from "./toast";
import { save_items, type PageSession } from "./use-page-session";

/** One save of a local file: its blocks, or the text typed in the source view (which wins). */
interface LocalSave {
  items: SaveBlockItem[] | null;
  rawMarkdown: string | null;
}

export function useLocalFiles(session: PageSession, showToast: ShowToast) {
  const [doc, setDoc] = useState<LocalDocument | null>(null);
  const [saving, setSaving] = useState(false);
  const docRef = useLatest(doc);
  // The stamp this window last read or wrote for each path: a save expects the file unchanged.
  const [stamps] = useState(() => new Map<string, string>());
  const { flush, show_detail, register_flush } = session;

  const [queue] = useState(
    () =>
      new PageSaveQueue<LocalSave>({
        write: async (path, save) => {
          const expected = stamps.get(path) ?? null;
          let stored: LocalDocument;
          try {
            stored = await save_local_markdown_file(path, save.items, save.rawMarkdown, expected);
          } catch (error) {
            // Writing the same text again would meet the same newer file: it is not retried.
            if (error instanceof LocalFileConflictError) throw new RefusedSaveError(error.message);
            throw error;
          }
          stamps.set(stored.filePath, stored.updatedAt);
          setDoc((current) =>
            current?.filePath === path
              ? {
                  ...current,
                  title: stored.title,
                  markdown: stored.markdown,
                  updatedAt: stored.updatedAt,
                }
              : current,
          );
        },
        onSavingChange: setSaving,
        onSaved: () => {},
        onFailed: (_path, error) => showToast(save_failure_text(error, SAVE_FAILED_MESSAGE), 3600),
      }),
  );

  // Every flush of the window (page switch, close, tree operations) writes the file too.
  useEffect(() => {
    register_flush("local-file", {
      flush: async () => {
        await queue.flush();
      },
      pending: () => queue.has_pending(),
    });
    return () => register_flush("local-file", null);
  }, [register_flush, queue]);

  // Opening a page closes the file.
  if (session.detail !== null && doc !== null) setDoc(null);

  const load = useCallback(
    async (path: string) => {
      const opened = await open_local_markdown_file(path);
      stamps.set(opened.filePath, opened.updatedAt);
      return opened;
    },
    [stamps],
  );

  /** Opens a Markdown file in the main area; true when it opened. */
  const open_file = useCallback(
    async (path: string): Promise<boolean> => {
      if (!is_markdown_path(path)) return false;
      await flush();
      try {
        const opened = await load(path);
        show_detail(null);
        setDoc(opened);
        showToast(`正在直编本地文件：${opened.fileName}`);
        return true;
      } catch (error) {
        showToast(`无法打开文件：${error_text(error, ERROR_TEXT_RULES.text_file)}`, 3800);
        return false;
      }
    },
    [flush, load, show_detail, showToast],
  );

  const close = useCallback(() => setDoc(null), []);

  const edit_blocks = useCallback(
    (blocks: Block[]) => {
      const path = docRef.current?.filePath;
      if (path === undefined) return;
      setDoc((current) => (current?.filePath === path ? { ...current, blocks } : current));
      queue.schedule(path, { items: save_items(blocks), rawMarkdown: null });
    },
    [docRef, queue],
  );

  const edit_source = useCallback(
    (markdown: string, blocks: Block[]) => {
      const path = docRef.current?.filePath;
      if (path === undefined) return;
      setDoc((current) =>
        current?.filePath === path ? { ...current, markdown, blocks } : current,
      );
      queue.schedule(path, { items: null, rawMarkdown: markdown });
    },
    [docRef, queue],
  );

  /** The folder tree renamed or moved `from`: an open file below it is opened at its new path. */
  const path_renamed = useCallback(
    (from: string, to: string) => {
      const path = docRef.current?.filePath;
      const moved = path === undefined ? null : moved_path(path, from, to);
      if (moved === null) return;
      load(moved).then(
        (opened) => setDoc((current) => (current?.filePath === path ? opened : current)),
        (error: unknown) =>
          showToast(`无法打开文件：${error_text(error, ERROR_TEXT_RULES.text_file)}`, 3800),
      );
    },
    [docRef, load, showToast],
  );

  /** The folder tree removed `removed`: an open file at or below it closes, unsaved edits dropped. */
  const path_removed = useCallback(
    (removed: string) => {
      const path = docRef.current?.filePath;
      if (path === undefined || !is_at_or_below(path, removed)) return;
      queue.forget(path);
      setDoc(null);
    },
    [docRef, queue],
  );

  return { doc, saving, open_file, close, edit_blocks, edit_source, path_renamed, path_removed };
}

export type LocalFiles = ReturnType<typeof useLocalFiles>;
