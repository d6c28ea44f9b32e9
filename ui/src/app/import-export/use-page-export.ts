// The root's side of export: the open page or local file in any format (the page menu's chips),
// a chosen page from the dialog's cards, and the export data the dialog shows.
import { useCallback, useRef, useState } from "react";
import { useLatest } from "../../components/use-latest";
import { downloaded_name, error_text, is_desktop_shell } from "../../lib/bridge";
import {
  export_markdown_file,
  export_markdown_html,
  export_page_file,
  export_page_html,
  save_export_images,
  type ExportedHtml,
} from "../../lib/commands/export";
import {
  convert_markdown_blocks,
  export_page_markdown,
  type LocalDocument,
} from "../../lib/commands/local-files";
import type { Page, PageDetail } from "../../lib/types";
import type { ShowToast } from "../toast";
import { save_items } from "../use-page-session";
import type { ExportFormatId } from "./export-formats";
import { render_png_slices } from "./png-exporter";
import { print_html } from "./print-html";

export interface ExportTarget {
  id: string;
  title: string;
}

export interface ExportData {
  filename: string;
  markdown: string;
}

interface ExportDeps {
  pages: readonly Page[];
  detailRef: { readonly current: PageDetail | null };
  localRef: { readonly current: LocalDocument | null };
  flush: () => Promise<void>;
  showToast: ShowToast;
}

/** What one export reads: the rendered HTML (PDF, images) or a written file (the rest). */
export interface ExportSource {
  html: () => Promise<ExportedHtml>;
  file: (format: string) => Promise<string | null>;
}

export const IMAGES_DESKTOP_ONLY = "导出图片仅支持桌面客户端";

/** The toast after saving `count` images; the back end answers the first image's path. */
export function images_saved_text(count: number, path: string): string {
  return count > 1 ? `已导出 ${count} 张图片：${path}` : `已导出：${path}`;
}

/** A local file's export name: its title, else its file name, else "未命名文档". */
export function local_export_name(doc: { title: string; fileName: string }): string {
  return doc.title.trim() || doc.fileName.trim() || "未命名文档";
}

/** Writes pending saves, then prints, paints or writes the export; every outcome is a toast. */
export async function run_export(
  format: ExportFormatId,
  source: ExportSource,
  flush: () => Promise<void>,
  showToast: ShowToast,
): Promise<void> {
  try {
    await flush();
    if (format === "pdf") {
      const { filename, html } = await source.html();
      await print_html(html, filename);
    } else if (format === "png") {
      if (!is_desktop_shell()) throw new Error(IMAGES_DESKTOP_ONLY);
      showToast("正在生成图片…");
      const { filename, html } = await source.html();
      const parts = await render_png_slices(html);
      const path = await save_export_images(filename, parts);
      if (path) showToast(images_saved_text(parts.length, path));
    } else {
      const path = await source.file(format);
      const name = path ? downloaded_name(path) : null;
      if (path) showToast(name !== null ? `已下载：${name}` : `已导出：${path}`);
    }
  } catch (failure) {
    showToast(`导出失败：${error_text(failure)}`, 3600);
  }
}

export function usePageExport(deps: ExportDeps) {
  const { flush, showToast, detailRef, localRef } = deps;
  const [target, setTarget] = useState<ExportTarget | null>(null);
  const [data, setData] = useState<ExportData | null>(null);
  const request = useRef(0);
  const pagesRef = useLatest(deps.pages);

  const run = useCallback(
    (format: ExportFormatId, source: ExportSource) => run_export(format, source, flush, showToast),
    [flush, showToast],
  );

  const export_page = useCallback(
    (pageId: string, format: ExportFormatId) =>
      run(format, {
        html: () => export_page_html(pageId),
        file: (chosen) => export_page_file(pageId, chosen),
      }),
    [run],
  );

  /** The open local file, else the open page. */
  const export_open = useCallback(
    async (format: ExportFormatId) => {
      const doc = localRef.current;
      if (doc === null) {
        const detail = detailRef.current;
        if (detail !== null) await export_page(detail.page.id, format);
        return;
      }
      const name = local_export_name(doc);
      // The Markdown of what the editor shows, pending edits included.
      const markdown = async () =>
        (await convert_markdown_blocks(null, save_items(doc.blocks), null)).markdown;
      await run(format, {
        html: async () => export_markdown_html(name, await markdown()),
        file: async (chosen) => export_markdown_file(name, await markdown(), chosen),
      });
    },
    [run, export_page, detailRef, localRef],
  );

  /** Loads the dialog's export data for `pageId`; only the latest request may set it. */
  const load_export_data = useCallback(
    async (pageId: string | null) => {
      const mine = ++request.current;
      setData(null);
      if (pageId === null) {
        setTarget(null);
        return;
      }
      const listed = pagesRef.current.find((page) => page.id === pageId);
      const shown = detailRef.current?.page.id === pageId ? detailRef.current.page : undefined;
      setTarget({ id: pageId, title: (listed ?? shown)?.title || "无标题" });
      try {
        await flush();
        const answer = await export_page_markdown(pageId);
        if (mine === request.current) setData(answer);
      } catch {
        // The dialog shows no Markdown; the cards still export.
      }
    },
    [flush, detailRef, pagesRef],
  );

  return { target, data, export_page, export_open, load_export_data };
}

export type PageExport = ReturnType<typeof usePageExport>;
