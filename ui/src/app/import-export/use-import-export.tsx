// The root's side of import: the dialog and its openers, files dropped onto the window (with the
// overlay, and attachments for the open page), and the step after every import. The dialog's
// export tab runs through the root's export operations.
import { useEffect, useState } from "react";
import { useLatest } from "../../components/use-latest";
import { error_text, shell_webview } from "../../lib/bridge";
import {
  import_local_paths,
  import_markdown_tree,
  import_vorpen_zip_bytes,
  type ImportResult,
} from "../../lib/commands/import";
import { import_style_plugin_content } from "../../lib/commands/shell";
import { file_to_base64 } from "../../lib/file-data";
import { import_markdown_page } from "../../lib/commands/local-files";
import { attach_paths, type Attachment } from "../../lib/commands/content";
import { upsert_block } from "../../lib/commands/pages";
import type { Page } from "../../lib/types";
import type { ShowToast } from "../toast";
import { ImportExportDialog, type ImportExportMode } from "./import-export-dialog";
import type { PageExport } from "./use-page-export";
import {
  build_import_material,
  is_attachable_path,
  is_importable_path,
  is_theme_path,
  picked_from_drop,
} from "./tree-entries";

interface ImportDeps {
  pages: readonly Page[];
  /** The open document page (no local file, not a database). */
  currentPageId: string | null;
  /** Highest block sort order of the open page, for appending attachments. */
  lastSortOrder: () => number;
  flush: () => Promise<void>;
  refreshLists: () => Promise<unknown>;
  openPage: (pageId: string) => Promise<unknown>;
  reloadPage: () => Promise<unknown>;
  refreshStorage: () => void;
  reloadStyles: () => void;
  showToast: ShowToast;
  /** The page shown in the main area, whose export data the dialog loads on opening. */
  shownPageId: string | null;
  exporting: PageExport;
  openBackupSettings: () => void;
}

function attachment_block(item: Attachment, pageId: string, sortOrder: number) {
  if (item.imageDataUrl !== undefined && item.imageDataUrl !== null)
    return {
      pageId,
      blockType: "image",
      sortOrder,
      props: {
        url: item.imageDataUrl,
        caption: (item.fileName ?? "").replace(/\.[^.]*$/, ""),
        imageWidth: "full",
      },
    };
  return {
    pageId,
    blockType: "file",
    sortOrder,
    plainText: item.fileName ?? "",
    props: {
      filePath: item.relPath,
      fileName: item.fileName,
      fileSize: item.size,
      mimeType: item.mime,
    },
  };
}

/** Several imports of one drop as one: figures summed, the first page that was made. */
export function sum_results(results: readonly ImportResult[]): ImportResult {
  return results.reduce<ImportResult>(
    (sum, result) => ({
      importedPages: sum.importedPages + result.importedPages,
      importedDatabases: sum.importedDatabases + result.importedDatabases,
      importedBlocks: sum.importedBlocks + result.importedBlocks,
      resolvedLinks: sum.resolvedLinks + result.resolvedLinks,
      rootPageIds: [...sum.rootPageIds, ...result.rootPageIds],
      firstPageId: sum.firstPageId ?? result.firstPageId,
      warnings: [...(sum.warnings ?? []), ...(result.warnings ?? [])],
    }),
    {
      importedPages: 0,
      importedDatabases: 0,
      importedBlocks: 0,
      resolvedLinks: 0,
      rootPageIds: [],
      firstPageId: null,
    },
  );
}

export function useImportExport(deps: ImportDeps) {
  const [mode, setMode] = useState<ImportExportMode | null>(null);
  const [dropping, setDropping] = useState(false);
  const { flush, refreshLists, openPage, refreshStorage, showToast, exporting } = deps;

  const after_import = async (result: ImportResult) => {
    await refreshLists().catch(() => undefined);
    if (result.firstPageId !== null) await openPage(result.firstPageId).catch(() => undefined);
    refreshStorage();
    const summary = `已成功导入 ${result.importedPages} 个页面、${result.importedDatabases} 个数据库、解析 ${result.resolvedLinks} 处双链`;
    // The back end names each file whose text could not be decoded whole.
    const warnings = result.warnings ?? [];
    showToast([summary, ...warnings].join(" "), warnings.length > 0 ? 8000 : 4200);
  };

  const attach = async (paths: string[], pageId: string) => {
    try {
      await flush();
      showToast(`正在添加 ${paths.length} 个附件…`, 3000);
      const { items, errors } = await attach_paths(paths);
      let order = deps.lastSortOrder() + 1;
      for (const item of items) await upsert_block(attachment_block(item, pageId, order++));
      if (items.length > 0) await deps.reloadPage();
      if (errors.length > 0)
        showToast(`有 ${errors.length} 个文件没加上：${errors.slice(0, 2).join("；")}`, 6000);
      else showToast(`已添加 ${items.length} 个附件到页面末尾`);
    } catch (failure) {
      showToast(`添加附件失败：${error_text(failure)}`, 5000);
    }
  };

  const drop_paths = async (paths: string[]) => {
    const pageId = deps.currentPageId;
    let rest = paths;
    if (pageId !== null) {
      const attachable = paths.filter(is_attachable_path);
      if (attachable.length > 0) await attach(attachable, pageId);
      rest = paths.filter((path) => !is_attachable_path(path));
    }
    const importable = rest.filter(is_importable_path);
    if (importable.length === 0) return;
    const themesOnly = importable.every(is_theme_path);
    showToast(
      themesOnly ? "正在安装拖入的主题与样式插件..." : "正在导入拖入的文件与目录树...",
      6000,
    );
    try {
      await flush();
      const result = await import_local_paths(importable, pageId);
      deps.reloadStyles();
      if (themesOnly && result.importedPages === 0)
        showToast(`已成功安装并启用 ${importable.length} 个样式插件`);
      else await after_import(result);
    } catch (failure) {
      showToast(`导入失败：${error_text(failure)}`, 4000);
    }
  };
  const dropRef = useLatest(drop_paths);

  // Desktop drops arrive as paths from the shell's web view.
  useEffect(() => {
    const webview = shell_webview();
    if (webview === null) return;
    return webview.onDragDrop((event) => {
      if (event.kind === "enter" || event.kind === "over") {
        if (event.paths.some(is_importable_path)) setDropping(true);
      } else if (event.kind === "leave") setDropping(false);
      else {
        setDropping(false);
        void dropRef.current(event.paths);
      }
    });
  }, [dropRef]);

  // In a browser the files themselves arrive; they go through the same commands.
  const drop_files = async (items: DataTransferItemList) => {
    const material = await build_import_material(await picked_from_drop(items));
    const { entries, archives, styles } = material;
    if (entries.length + archives.length + styles.length === 0) return;
    showToast("正在批量解析并导入文件...", 6000);
    try {
      await flush();
      for (const style of styles) await import_style_plugin_content(style.filename, style.content);
      if (styles.length > 0) deps.reloadStyles();
      if (entries.length === 0 && archives.length === 0) {
        showToast(`已安装并启用 ${styles.length} 个样式插件`);
        return;
      }
      const results: ImportResult[] = [];
      for (const archive of archives)
        results.push(
          await import_vorpen_zip_bytes(await file_to_base64(archive.file), deps.currentPageId),
        );
      if (entries.length > 0) results.push(await import_markdown_tree(entries, deps.currentPageId));
      results.push({ ...sum_results([]), warnings: material.warnings });
      await after_import(sum_results(results));
    } catch (failure) {
      showToast(`导入失败：${error_text(failure)}`, 4000);
    }
  };
  const filesRef = useLatest(drop_files);
  const dialogOpen = mode !== null;

  // Wherever the shell hands over no native drops (a browser, also on the loopback server), the
  // page takes the browser's own drag events; otherwise a dropped file would replace the page.
  useEffect(() => {
    if (shell_webview() !== null || dialogOpen) return;
    let depth = 0;
    const carries_files = (event: DragEvent) => {
      const items = [...(event.dataTransfer?.items ?? [])].filter((item) => item.kind === "file");
      return items.length > 0 && !items.every((item) => item.type.startsWith("image/"));
    };
    const enter = (event: DragEvent) => {
      if (!carries_files(event)) return;
      event.preventDefault();
      depth += 1;
      setDropping(true);
    };
    const over = (event: DragEvent) => {
      if (depth > 0) event.preventDefault();
    };
    const leave = () => {
      if (depth === 0) return;
      depth -= 1;
      if (depth === 0) setDropping(false);
    };
    const drop = (event: DragEvent) => {
      if (depth === 0 || event.dataTransfer === null) return;
      event.preventDefault();
      depth = 0;
      setDropping(false);
      void filesRef.current(event.dataTransfer.items);
    };
    window.addEventListener("dragenter", enter);
    window.addEventListener("dragover", over);
    window.addEventListener("dragleave", leave);
    window.addEventListener("drop", drop);
    return () => {
      window.removeEventListener("dragenter", enter);
      window.removeEventListener("dragover", over);
      window.removeEventListener("dragleave", leave);
      window.removeEventListener("drop", drop);
    };
  }, [dialogOpen, filesRef]);

  const paste = async (pasted: { title: string; markdown: string; parentId: string | null }) => {
    await flush();
    const page = await import_markdown_page(pasted.title, pasted.markdown, pasted.parentId);
    await refreshLists().catch(() => undefined);
    await openPage(page.id).catch(() => undefined);
    refreshStorage();
    showToast("Markdown 导入成功");
  };

  const dialog =
    mode === null ? null : (
      <ImportExportDialog
        mode={mode}
        pages={deps.pages}
        currentPageId={deps.currentPageId}
        onClose={() => setMode(null)}
        onImported={(result) => void after_import(result)}
        onPaste={paste}
        exporting={{
          target: exporting.target,
          data: exporting.data,
          onExport: (pageId, format) => void exporting.export_page(pageId, format),
          onOpenBackupSettings: () => {
            setMode(null);
            deps.openBackupSettings();
          },
          onChooseTab: () => void exporting.load_export_data(deps.shownPageId),
        }}
      />
    );

  const overlay = dropping ? (
    <div className="nb-import-overlay" aria-live="polite">
      <h2>松开鼠标，批量导入至本地 Vorpen 工作区</h2>
      <p>
        支持单个或多个 <b>.md / .csv</b> 文件、完整 <b>Markdown 文件夹</b>
        （自动保留子目录结构）以及 <b>Vorpen 官方导出的 .zip 压缩包</b>
        （自动剥离哈希后缀并还原数据库与双链）
      </p>
    </div>
  ) : null;

  /** Opens the dialog; the export tab shows `pageId`, else the page shown. */
  const open_dialog = (next: ImportExportMode, pageId?: string) => {
    setMode(next);
    void exporting.load_export_data(pageId ?? deps.shownPageId);
  };

  return { open_dialog, dialog, overlay };
}
