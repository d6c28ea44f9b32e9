// The Markdown file commands of the workspace shortcuts: open with the file dialog, save now and
// save as, for a local file or the open page.
import { useCallback, useMemo, useState } from "react";
import {
  convert_markdown_blocks,
  export_page_markdown,
  import_markdown_page,
  pick_markdown_file_dialog,
  save_markdown_file_dialog,
} from "../lib/commands/local-files";
import { last_segment } from "../lib/local-paths";
import { SAVE_FAILED_MESSAGE } from "../lib/save-queue";
import type { Page, SaveBlockItem } from "../lib/types";
import { failure_text, type ShowToast } from "./toast";
import type { LocalFileMenu } from "./topbar/page-menu";
import type { LocalFiles } from "./use-local-files";
import { save_items, type PageSession } from "./use-page-session";

interface FileActionContext {
  session: PageSession;
  local: LocalFiles;
  showToast: ShowToast;
  /** Stores a page's blocks: the encrypting save. */
  writePage: (pageId: string, items: SaveBlockItem[]) => Promise<unknown>;
  /** A page made from the open file: refresh the lists, open it, re-read the storage info. */
  onCopiedToWorkspace: (page: Page) => Promise<void>;
}

export function useFileActions(context: FileActionContext) {
  const { session, local, showToast, writePage, onCopiedToWorkspace } = context;
  const [saving, setSaving] = useState(false);
  const { flush, detailRef } = session;
  const { docRef, open_file, save_checked } = local;

  const open_with_dialog = useCallback(async () => {
    let path: string | null;
    try {
      path = await pick_markdown_file_dialog();
    } catch (error) {
      showToast(`无法打开文件：${failure_text(error)}`, 3800);
      return;
    }
    if (path !== null && path !== "") await open_file(path);
  }, [open_file, showToast]);

  const save_now = useCallback(async () => {
    await flush();
    const doc = docRef.current;
    const detail = detailRef.current;
    if (doc === null && detail === null) return;
    setSaving(true);
    try {
      if (doc !== null) {
        const saved = await save_checked(doc.filePath, {
          items: save_items(doc.blocks),
          rawMarkdown: null,
        });
        if (saved !== null) showToast(`已保存至磁盘：${doc.fileName}`);
      } else if (detail !== null) {
        await writePage(detail.page.id, save_items(detail.blocks));
        showToast("文档已立即保存至本地数据库");
      }
    } catch {
      showToast(SAVE_FAILED_MESSAGE, 3600);
    } finally {
      setSaving(false);
    }
  }, [flush, docRef, detailRef, save_checked, writePage, showToast]);

  const save_as = useCallback(async () => {
    await flush();
    const doc = docRef.current;
    const detail = detailRef.current;
    try {
      if (doc !== null) {
        const { markdown } = await convert_markdown_blocks(null, save_items(doc.blocks), null);
        const chosen = await save_markdown_file_dialog(doc.fileName, markdown);
        if (chosen === null || chosen === "") return;
        await open_file(chosen, () => `已另存为：${last_segment(chosen)}`);
      } else if (detail !== null) {
        const exported = await export_page_markdown(detail.page.id);
        const chosen = await save_markdown_file_dialog(exported.filename, exported.markdown);
        if (chosen !== null && chosen !== "") showToast(`已另存为本地 Markdown：${chosen}`);
      }
    } catch (error) {
      showToast(`操作失败：${failure_text(error)}`, 3800);
    }
  }, [flush, docRef, detailRef, open_file, showToast]);

  const copy_to_workspace = useCallback(async () => {
    await flush();
    const doc = docRef.current;
    if (doc === null) return;
    try {
      const { markdown } = await convert_markdown_blocks(null, save_items(doc.blocks), null);
      const page = await import_markdown_page(doc.title, markdown);
      await onCopiedToWorkspace(page);
      showToast(`已将「${page.title}」保存到当前工作区`);
    } catch (error) {
      showToast(`操作失败：${failure_text(error)}`, 3800);
    }
  }, [flush, docRef, onCopiedToWorkspace, showToast]);

  // The page menu's items for the open local file.
  const menu = useMemo<LocalFileMenu>(
    () => ({
      onSave: () => void save_now(),
      onSaveAs: () => void save_as(),
      onCopyToWorkspace: () => void copy_to_workspace(),
    }),
    [save_now, save_as, copy_to_workspace],
  );

  return { saving, open_with_dialog, save_now, save_as, copy_to_workspace, menu };
}
