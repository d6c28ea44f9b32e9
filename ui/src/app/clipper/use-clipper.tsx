// The root's side of clipping: the dialog (from the palette or the editor's "quirlo:clip" event)
// and the handler that turns a fetched article into a new page, then makes its images local.
import { useCallback, useEffect, useState } from "react";
import { error_text, is_desktop_shell } from "../../lib/bridge";
import { download_image_asset } from "../../lib/commands/assets";
import { fetch_web_page } from "../../lib/commands/capture";
import { import_markdown_page } from "../../lib/commands/local-files";
import { get_page_detail, upsert_block } from "../../lib/commands/pages";
import { mark_downloaded, mark_downloading } from "../../lib/image-downloads";
import type { Block } from "../../lib/types";
import { ClipperDialog } from "./clipper-dialog";
import { article_markdown, extract_article, NO_ARTICLE, type ClippedArticle } from "./extract";
import "./clipper.css";

export const CLIP_EVENT = "quirlo:clip";
const TITLE_LIMIT = 200;
const IMAGE_LIMIT = 40;

interface ClipperOptions {
  flush: () => Promise<void>;
  refreshLists: () => Promise<unknown>;
  openPage: (pageId: string) => Promise<unknown>;
  /** Reloads the lists and the shown page when it changed and has no pending edits. */
  refreshAfterChanges: () => void;
  showToast: (text: string) => void;
}

function local_date(now: Date): string {
  const two = (value: number) => String(value).padStart(2, "0");
  return `${now.getFullYear()}-${two(now.getMonth() + 1)}-${two(now.getDate())}`;
}

/** The first line of a clipped page: where it came from, by whom, and when. */
export function source_line(article: ClippedArticle, url: string, now: Date): string {
  const name = (article.siteName || url).replace(/[[\]]/g, "");
  // Parentheses would end the link early; their escapes name the same address.
  const target = url.replace(/\(/g, "%28").replace(/\)/g, "%29");
  const byline = article.byline === "" ? "" : ` · ${article.byline}`;
  // i18n-keep: Markdown written into the clipped page.
  return `> 来源：[${name}](${target})${byline} · 剪藏于 ${local_date(now)}`;
}

const is_web_image = (block: Block) =>
  block.blockType === "image" &&
  typeof block.props.url === "string" &&
  /^https?:\/\//i.test(block.props.url);

/** The page's first 40 web images, the ones made local. */
async function clipped_web_images(pageId: string): Promise<Block[]> {
  return (await get_page_detail(pageId)).blocks.filter(is_web_image).slice(0, IMAGE_LIMIT);
}

/**
 * Replaces `images` of the page by local copies, one at a time. A block edited or removed
 * meanwhile is left as it now is. Answers how many were replaced.
 */
async function localise_clipped_images(pageId: string, images: Block[]): Promise<number> {
  let replaced = 0;
  for (const image of images) {
    const url = String(image.props.url);
    let copy = "";
    try {
      const local = await download_image_asset(url);
      if (!local) continue;
      copy = local;
      const current = (await get_page_detail(pageId)).blocks.find((block) => block.id === image.id);
      if (current === undefined || current.props.url !== image.props.url) continue;
      const { id, blockType, content, plainText, sortOrder } = current;
      const props = { ...current.props, url: local };
      await upsert_block({ id, pageId, blockType, content, plainText, props, sortOrder });
      replaced += 1;
    } catch {
      // This image keeps its web address.
    } finally {
      mark_downloaded(url, copy);
    }
  }
  return replaced;
}

export function useClipper(options: ClipperOptions) {
  const [dialogUrl, setDialogUrl] = useState<string | null>(null);

  useEffect(() => {
    const on_clip = (event: Event) => {
      const detail = (event as CustomEvent<unknown>).detail;
      setDialogUrl(typeof detail === "string" ? detail : "");
    };
    window.addEventListener(CLIP_EVENT, on_clip);
    return () => window.removeEventListener(CLIP_EVENT, on_clip);
  }, []);

  const { flush, refreshLists, openPage, refreshAfterChanges, showToast } = options;
  const clip = useCallback(
    async (url: string): Promise<string | null> => {
      if (!is_desktop_shell()) return "网页剪藏只在桌面版里可用";
      try {
        const fetched = await fetch_web_page(url);
        const address = fetched.url || url;
        const article = extract_article(fetched.html, address);
        const body = await article_markdown(article);
        if (body.trim() === "") return NO_ARTICLE;
        const markdown = `${source_line(article, address, new Date())}\n\n${body}`;
        await flush();
        const title = [...article.title].slice(0, TITLE_LIMIT).join("");
        const page = await import_markdown_page(title, markdown, null);
        await refreshLists();
        // Marked before the page shows them, so the page waits for the copies.
        const images = await clipped_web_images(page.id);
        mark_downloading(images.map((image) => String(image.props.url)));
        await openPage(page.id);
        showToast("已剪藏为新页面，图片正在后台下载到本地");
        void localise_clipped_images(page.id, images).then(
          (replaced) => replaced > 0 && refreshAfterChanges(),
          () => {},
        );
        return null;
      } catch (failure) {
        return error_text(failure);
      }
    },
    [flush, refreshLists, openPage, refreshAfterChanges, showToast],
  );

  return {
    open: (url = "") => setDialogUrl(url),
    dialog:
      dialogUrl === null ? null : (
        <ClipperDialog initialUrl={dialogUrl} onClose={() => setDialogUrl(null)} onClip={clip} />
      ),
  };
}
