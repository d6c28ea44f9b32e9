// The workspace's tags for the sidebar, read again a while after the page list or the open
// page's blocks change.
import { useEffect, useState } from "react";
import { list_page_tags } from "../lib/commands/pages";
import type { PageTag } from "../lib/types";

const TAG_RELOAD_MS = 1200;

function ignore(): void {}

export function usePageTags(loading: boolean, pages: unknown, blocks: unknown): PageTag[] {
  const [tags, setTags] = useState<PageTag[]>([]);
  useEffect(() => {
    if (loading) return;
    const timer = setTimeout(() => void list_page_tags().then(setTags, ignore), TAG_RELOAD_MS);
    return () => clearTimeout(timer);
  }, [loading, pages, blocks]);
  return tags;
}
