// Markdown files on disk edited in the main window: opening, the debounced save that checks for
// changes made by other programs, the conflict it may raise, following the file watcher, and
// following renames and removals made in the folder tree.
import { useCallback, useEffect, useState } from "react";
import { useLatest } from "../components/use-latest";
import {
  GUESSED_ENCODING_REFUSAL,
  LocalFileConflictError,
  open_local_markdown_file,
  save_local_markdown_file,
  type LocalDocument,
} from "../lib/commands/local-files";
import {
  is_at_or_below,
  is_markdown_path,
  last_segment,
  moved_path,
  same_path,
} from "../lib/local-paths";
import { PageSaveQueue, SAVE_FAILED_MESSAGE } from "../lib/save-queue";
import type { Block, EncodingStatus } from "../lib/types";
import { FS_CHANGED_EVENT } from "./sidebar/use-folder-listings";
import type { ShowToast } from "./toast";
import { open_failure, type TextFile } from "./text-file/use-text-file";
import { save_items, type PageSession } from "./use-page-session";
import type { RecentFiles } from "./use-recent-files";
import {
  newest_version,
  useLocalConflict,
  type LocalConflict,
  type LocalSave,
} from "./use-local-conflict";

/** The encoding a file was read in and how it was settled. */
interface KnownEncoding {
  encoding: string;
  status: EncodingStatus;
}

/** The failure's text without its kind ("Validation error: "), or null for another failure. */
function refusal_text(error: unknown): string | null {
  const text = error instanceof Error ? error.message : String(error);
  if (!text.includes(GUESSED_ENCODING_REFUSAL)) return null;
  return text.replace(/^Validation error: /, "");
}

export function useLocalFiles(
  session: PageSession,
  showToast: ShowToast,
  recent: RecentFiles,
  text: TextFile,
) {
  const [doc, setDoc] = useState<LocalDocument | null>(null);
  const [saving, setSaving] = useState(false);
  const [conflict, setConflictState] = useState<LocalConflict | null>(null);
  const docRef = useLatest(doc);
  // Set with the state: a change event handled before the next render must already see it.
  const [conflictedPaths] = useState(() => new Set<string>());
  const setConflict = useCallback(
    (next: LocalConflict | null) => {
      conflictedPaths.clear();
      if (next !== null) conflictedPaths.add(next.filePath);
      setConflictState(next);
    },
    [conflictedPaths],
  );
  // The stamp this window last read or wrote for each path: a save expects the file unchanged.
  const [stamps] = useState(() => new Map<string, string>());
  const { flush, show_detail, register_flush } = session;
  // Paths whose first save of blocks since opening was written: only that one asks the back end
  // to keep the file's text when the save reformats it.
  const [firstSaved] = useState(() => new Set<string>());
  // The encoding each open file was read in: a save writes in it unless it is only a guess, which
  // the back end refuses until the user confirms it or chooses another.
  const [encodings] = useState(() => new Map<string, KnownEncoding>());
  /** The encoding a save names: none for a guess (or a file read without one). */
  const save_encoding = useCallback(
    (path: string) => {
      const known = encodings.get(path);
      return known === undefined || known.status === "guessed" ? null : known.encoding;
    },
    [encodings],
  );
  /** What a re-read asks for: the user's choice, else detection again. */
  const read_encoding = useCallback(
    (path: string) => {
      const known = encodings.get(path);
      return known?.status === "chosen" ? known.encoding : null;
    },
    [encodings],
  );
  const remember_encoding = useCallback(
    (opened: LocalDocument) => {
      if (opened.encoding === undefined) encodings.delete(opened.filePath);
      else
        encodings.set(opened.filePath, {
          encoding: opened.encoding,
          status: opened.encodingStatus ?? "detected",
        });
    },
    [encodings],
  );

  /** A stored or re-read version of the open file replaces what the document knows of it. */
  const apply_stored = useCallback(
    (path: string, stored: LocalDocument) => {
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
    [stamps],
  );

  /** Writes unless the file changed since this window last saw it; then the conflict is raised. */
  const write_checked = useCallback(
    async (path: string, save: LocalSave, check = true): Promise<LocalDocument | null> => {
      const expected = check ? (stamps.get(path) ?? null) : null;
      const first = save.rawMarkdown === null && !firstSaved.has(path);
      let stored: LocalDocument;
      try {
        stored = await save_local_markdown_file(
          path,
          save.items,
          save.rawMarkdown,
          expected,
          first,
          save_encoding(path),
        );
      } catch (error) {
        if (!(error instanceof LocalFileConflictError)) throw error;
        setConflict({ filePath: path, ...save });
        return null;
      }
      if (first) firstSaved.add(path);
      if (stored.keptOriginal !== undefined) {
        const kept = last_segment(stored.keptOriginal);
        showToast(`保存会统一此文件的 Markdown 格式，原文件已保留为 ${kept}`, 10000);
      }
      apply_stored(path, stored);
      return stored;
    },
    [stamps, firstSaved, apply_stored, setConflict, showToast, save_encoding],
  );

  const [queue] = useState(
    () =>
      new PageSaveQueue<LocalSave>({
        write: (path, save) => write_checked(path, save),
        onSavingChange: setSaving,
        onSaved: () => {},
        // A guessed encoding is not written over: the back end's words say what to do.
        onFailed: (_path, error) => showToast(refusal_text(error) ?? SAVE_FAILED_MESSAGE, 6000),
      }),
  );

  /** A save in turn with the debounced ones; unchecked, it replaces whatever is on disk. */
  const save_checked = useCallback(
    (path: string, save: LocalSave, check = true) =>
      queue.in_turn(() => write_checked(path, save, check)),
    [queue, write_checked],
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
    async (path: string, encoding: string | null = null) => {
      const opened = await open_local_markdown_file(path, encoding);
      stamps.set(opened.filePath, opened.updatedAt);
      firstSaved.delete(opened.filePath);
      remember_encoding(opened);
      return opened;
    },
    [stamps, firstSaved, remember_encoding],
  );

  const show = useCallback(
    (opened: LocalDocument) => {
      show_detail(null);
      text.close();
      setDoc(opened);
      recent.add({ filePath: opened.filePath, fileName: opened.fileName, title: opened.title });
    },
    [show_detail, recent, text],
  );

  /** Any other path opens in the text-file editor; one that is not text goes to the system. */
  const open_other = useCallback(
    async (path: string): Promise<boolean> => {
      const opened = await text.open(path);
      if (opened) setDoc(null);
      return opened;
    },
    [text],
  );

  /** Opens a path in the main area; true when it opened. `announce` replaces the usual toast. */
  const open_file = useCallback(
    async (path: string, announce?: (opened: LocalDocument) => string): Promise<boolean> => {
      await flush();
      if (!text.may_leave()) return false;
      if (!is_markdown_path(path)) return open_other(path);
      try {
        const opened = await load(path);
        show(opened);
        showToast(announce?.(opened) ?? `正在直编本地文件：${opened.fileName}`);
        return true;
      } catch (error) {
        showToast(open_failure(error), 3800);
        return false;
      }
    },
    [flush, load, show, showToast, open_other, text],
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

  /** The encoding fields of a document as this window knows them for the path. */
  const shown_encoding = useCallback(
    (path: string): Partial<LocalDocument> => {
      const known = encodings.get(path);
      return known === undefined ? {} : { encoding: known.encoding, encodingStatus: known.status };
    },
    [encodings],
  );

  /** The disk version replaces the open file's content, unless another file is open by now. */
  const show_disk_version = useCallback(
    (path: string, disk: LocalDocument) =>
      setDoc((current) => (current?.filePath === path ? disk : current)),
    [],
  );

  // Another program changed the open file: the disk version is shown, unless an edit is still
  // unwritten, which makes it a conflict. The window's own writes carry the remembered stamp.
  useEffect(() => {
    const follow = async (path: string) => {
      await queue.in_turn(async () => {});
      // An open conflict already holds the user's version; the dialog decides what comes next.
      if (docRef.current?.filePath !== path || conflictedPaths.has(path)) return;
      let disk: LocalDocument;
      try {
        disk = await open_local_markdown_file(path, read_encoding(path));
      } catch {
        showToast(`「${last_segment(path)}」已被删除或移动，当前内容只在编辑器里`, 4200);
        return;
      }
      if (disk.updatedAt === stamps.get(path)) return;
      const pending = queue.is_dirty(path) ? queue.forget(path) : undefined;
      if (pending !== undefined) {
        setConflict({ filePath: path, ...pending });
        return;
      }
      stamps.set(path, disk.updatedAt);
      if (encodings.get(path)?.status !== "chosen") remember_encoding(disk);
      show_disk_version(path, { ...disk, ...shown_encoding(path) });
      showToast(`已载入「${disk.fileName}」在别处的修改`);
    };
    const on_changed = (event: Event) => {
      const changed = (event as CustomEvent<unknown>).detail;
      const path = docRef.current?.filePath;
      if (path === undefined || !Array.isArray(changed)) return;
      if (changed.some((item) => typeof item === "string" && same_path(item, path))) {
        void follow(path);
      }
    };
    window.addEventListener(FS_CHANGED_EVENT, on_changed);
    return () => window.removeEventListener(FS_CHANGED_EVENT, on_changed);
  }, [
    docRef,
    conflictedPaths,
    queue,
    stamps,
    showToast,
    show_disk_version,
    setConflict,
    read_encoding,
    remember_encoding,
    encodings,
    shown_encoding,
  ]);

  /** Reads the open file again in `encoding`, the user's choice. Edits typed over the text as it
   * was read before are dropped: they were made on what may have been garbled text. */
  const choose_encoding = useCallback(
    async (encoding: string) => {
      const path = docRef.current?.filePath;
      if (path === undefined) return;
      const dropped = queue.is_dirty(path) ? queue.forget(path) : undefined;
      await queue.in_turn(async () => {});
      try {
        const opened = await load(path, encoding);
        setDoc((current) => (current?.filePath === path ? opened : current));
        showToast(
          dropped === undefined
            ? `已按 ${encoding} 重新读取「${opened.fileName}」`
            : `已按 ${encoding} 重新读取「${opened.fileName}」，之前未保存的修改已放弃`,
          4200,
        );
      } catch (error) {
        showToast(open_failure(error), 3800);
      }
    },
    [docRef, queue, load, showToast],
  );

  /** The user takes the guessed encoding as the file's: pending edits are written in it. */
  const confirm_encoding = useCallback(async () => {
    const path = docRef.current?.filePath;
    const known = path === undefined ? undefined : encodings.get(path);
    if (path === undefined || known === undefined) return;
    encodings.set(path, { encoding: known.encoding, status: "chosen" });
    setDoc((current) =>
      current?.filePath === path ? { ...current, encodingStatus: "chosen" } : current,
    );
    showToast(`将按 ${known.encoding} 保存「${last_segment(path)}」`);
    await queue.flush();
  }, [docRef, encodings, queue, showToast]);

  const resolve = useLocalConflict({
    conflict,
    setConflict,
    newest: (current) => newest_version(queue, current),
    showToast,
    overwrite: (path, save) => save_checked(path, save, false),
    reload: async (path) => show_disk_version(path, await load(path, read_encoding(path))),
  });

  /** The folder tree renamed or moved `from`: an open file below it is opened at its new path. */
  const path_renamed = useCallback(
    (from: string, to: string) => {
      recent.path_renamed(from, to);
      text.path_renamed(from, to);
      const path = docRef.current?.filePath;
      const moved = path === undefined ? null : moved_path(path, from, to);
      if (moved === null) return;
      load(moved, path === undefined ? null : read_encoding(path)).then(
        (opened) => setDoc((current) => (current?.filePath === path ? opened : current)),
        (error: unknown) => showToast(open_failure(error), 3800),
      );
    },
    [docRef, load, showToast, recent, text, read_encoding],
  );

  /** The folder tree removed `removed`: an open file at or below it closes, unsaved edits dropped. */
  const path_removed = useCallback(
    (removed: string) => {
      recent.path_removed(removed);
      text.path_removed(removed);
      const path = docRef.current?.filePath;
      if (path === undefined || !is_at_or_below(path, removed)) return;
      queue.forget(path);
      setDoc(null);
    },
    [docRef, queue, recent, text],
  );

  return {
    doc,
    docRef,
    text,
    /** The file shown in the main area, Markdown or text. */
    shownPath: doc?.filePath ?? text.doc?.filePath ?? null,
    saving,
    conflict: resolve,
    open_file,
    save_checked,
    close,
    edit_blocks,
    edit_source,
    choose_encoding,
    confirm_encoding,
    path_renamed,
    path_removed,
  };
}

export type LocalFiles = ReturnType<typeof useLocalFiles>;
