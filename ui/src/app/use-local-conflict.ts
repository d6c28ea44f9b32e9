// The three ways out of a refused local save: overwrite the file with the user's version, save
// that version elsewhere and load the disk's, or just load the disk's. The conflict stays until
// one of them succeeds.
import { useCallback, useState } from "react";
import {
  convert_markdown_blocks,
  save_markdown_file_dialog,
  type LocalDocument,
} from "../lib/commands/local-files";
import { last_segment } from "../lib/local-paths";
import type { PageSaveQueue } from "../lib/save-queue";
import type { SaveBlockItem } from "../lib/types";
import { failure_text, type ShowToast } from "./toast";

/** One save of a local file: its blocks, or the text typed in the source view (which wins). */
export interface LocalSave {
  items: SaveBlockItem[] | null;
  rawMarkdown: string | null;
}

/** A save refused because the file changed on disk: the user decides what happens to it. */
export interface LocalConflict extends LocalSave {
  filePath: string;
}

interface ConflictContext {
  conflict: LocalConflict | null;
  setConflict: (conflict: LocalConflict | null) => void;
  /** The conflict with the user's newest version (`newest_version`). */
  newest: (conflict: LocalConflict) => Promise<LocalConflict>;
  showToast: ShowToast;
  /** Writes without checking the disk's stamp. */
  overwrite: (path: string, save: LocalSave) => Promise<LocalDocument | null>;
  /** Shows the disk version of the file. */
  reload: (path: string) => Promise<void>;
}

/** The name a copy of the user's version is offered under. */
export function copy_name(path: string): string {
  const stem = last_segment(path).replace(/\.[^.]*$/, "");
  return `${stem || "笔记"}（我的版本）.md`;
}

/**
 * The user's newest version of the conflicted file: a save still on its way (which will only
 * raise the conflict again) or waiting for its timer holds keys typed after the refused one. The
 * waiting one is taken from the queue once the writes before it have settled.
 */
export function newest_version(
  queue: PageSaveQueue<LocalSave>,
  conflict: LocalConflict,
): Promise<LocalConflict> {
  const path = conflict.filePath;
  const sent = queue.unstored(path);
  return queue.in_turn(() => {
    const newest = queue.forget(path) ?? sent;
    return Promise.resolve(newest === undefined ? conflict : { ...conflict, ...newest });
  });
}

export function useLocalConflict(context: ConflictContext) {
  const { conflict, setConflict, newest, showToast, overwrite, reload } = context;
  const [busy, setBusy] = useState(false);

  /** `action` answers false when the user backed out: the conflict then stays. */
  const run = useCallback(
    async (action: (current: LocalConflict) => Promise<boolean>) => {
      if (conflict === null || busy) return;
      setBusy(true);
      try {
        if (await action(await newest(conflict))) setConflict(null);
      } catch (error) {
        showToast(`操作失败：${failure_text(error)}`, 3800);
      } finally {
        setBusy(false);
      }
    },
    [conflict, busy, setConflict, newest, showToast],
  );

  const keep_mine = () =>
    run(async (current) => {
      const stored = await overwrite(current.filePath, current);
      showToast(`已用你的版本覆盖：${stored?.fileName ?? last_segment(current.filePath)}`);
      return true;
    });

  const load_disk = () =>
    run(async (current) => {
      await reload(current.filePath);
      return true;
    });

  const save_copy = () =>
    run(async (current) => {
      const markdown =
        current.rawMarkdown ??
        (await convert_markdown_blocks(null, current.items ?? [], null)).markdown;
      const chosen = await save_markdown_file_dialog(copy_name(current.filePath), markdown);
      if (chosen === null || chosen === "") return false;
      showToast("你的版本已另存，原文件载入磁盘上的版本");
      await reload(current.filePath);
      return true;
    });

  return { current: conflict, busy, keep_mine, load_disk, save_copy };
}

export type ConflictResolution = ReturnType<typeof useLocalConflict>;
