// The text file open in the main area: opening (files that are not text go to the system
// application), the editor's save operations taking part in every flush of the window, and
// following renames and removals made in the folder tree. A file whose last save failed stays
// open, so switching away never drops what the user typed.
import { useCallback, useEffect, useRef, useState } from "react";
import { useLatest } from "../../components/use-latest";
import { ERROR_TEXT_RULES, error_text } from "../../lib/bridge";
import { open_with_system_app } from "../../lib/commands/folders";
import { open_text_file, type TextDocument } from "../../lib/commands/local-files";
import { is_at_or_below, moved_path } from "../../lib/local-paths";
import { failure_text, type ShowToast } from "../toast";
import type { PageSession } from "../use-page-session";
import type { RecentFiles } from "../use-recent-files";
import type { TextEditorOps } from "./text-file-editor";

export const open_failure = (error: unknown) =>
  `无法打开文件：${error_text(error, ERROR_TEXT_RULES.text_file)}`;

export function useTextFile(session: PageSession, showToast: ShowToast, recent: RecentFiles) {
  const [doc, setDoc] = useState<TextDocument | null>(null);
  const [saving, setSaving] = useState(false);
  const docRef = useLatest(doc);
  const ops = useRef<TextEditorOps | null>(null);
  // The last flush could not write the file: it stays open and dirty.
  const [held, setHeldState] = useState(false);
  const heldRef = useRef(false);
  const setHeld = useCallback((next: boolean) => {
    heldRef.current = next;
    setHeldState(next);
  }, []);
  const { register_flush } = session;

  useEffect(() => {
    register_flush("text-file", {
      flush: async () => {
        setHeld(ops.current !== null && !(await ops.current.flush()));
      },
      pending: () => ops.current?.is_dirty() ?? false,
    });
    return () => register_flush("text-file", null);
  }, [register_flush, setHeld]);

  /** Whether the open file may give way; a failed last save keeps it. */
  const may_leave = useCallback(() => !(heldRef.current && docRef.current !== null), [docRef]);

  // Opening a page closes the file, unless its last save failed.
  const [seenPage, setSeenPage] = useState(session.detail);
  if (seenPage !== session.detail) {
    setSeenPage(session.detail);
    if (session.detail !== null && doc !== null && !held) setDoc(null);
  }

  const close = useCallback(() => {
    setHeld(false);
    setDoc(null);
  }, [setHeld]);

  /** Opens a path that is not Markdown (after the window's flush); true when it opened. */
  const open = useCallback(
    async (path: string): Promise<boolean> => {
      if (!may_leave()) return false;
      let opened: TextDocument;
      try {
        opened = await open_text_file(path);
      } catch (error) {
        if (!failure_text(error).includes("BINARY:")) {
          showToast(open_failure(error), 3800);
          return false;
        }
        try {
          await open_with_system_app(path);
          showToast("这个文件不是文本，已用系统默认程序打开");
        } catch (failure) {
          showToast(`无法打开：${error_text(failure, ERROR_TEXT_RULES.text_file)}`, 3800);
        }
        return false;
      }
      setHeld(false);
      session.show_detail(null);
      setDoc(opened);
      recent.add({ filePath: opened.filePath, fileName: opened.fileName, title: opened.fileName });
      return true;
    },
    [may_leave, showToast, session, recent, setHeld],
  );

  const register = useCallback((next: TextEditorOps | null) => {
    ops.current = next;
  }, []);

  /** The tree renamed or moved `from`: an open file below it is read again at its new path. */
  const path_renamed = useCallback(
    (from: string, to: string) => {
      const path = docRef.current?.filePath;
      const moved = path === undefined ? null : moved_path(path, from, to);
      if (moved === null) return;
      ops.current?.discard();
      open_text_file(moved).then(
        (opened) => setDoc((current) => (current?.filePath === path ? opened : current)),
        () => setDoc((current) => (current?.filePath === path ? null : current)),
      );
    },
    [docRef],
  );

  const path_removed = useCallback(
    (removed: string) => {
      const path = docRef.current?.filePath;
      if (path === undefined || !is_at_or_below(path, removed)) return;
      ops.current?.discard();
      close();
    },
    [docRef, close],
  );

  return { doc, saving, setSaving, open, close, may_leave, register, path_renamed, path_removed };
}

export type TextFile = ReturnType<typeof useTextFile>;
