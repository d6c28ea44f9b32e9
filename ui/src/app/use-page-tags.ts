// The workspace's tags for the sidebar. They are read once the window has loaded and again only
// when what the sidebar shows can have changed, a while after the change: pages came into or left
// the list (a list read anew may hold any change), or the open page's tags were written otherwise.
// A save that changes no tag asks nothing, unless the saved page spells one of its tags otherwise
// than the list does: now the newest page with that tag, its spelling is the one the list takes.
import { useEffect, useState } from "react";
import { tags_of_blocks } from "../lib/block-tags";
import { list_page_tags } from "../lib/commands/pages";
import { derive, pages_by_id } from "../lib/page-list";
import type { Block, Page, PageTag } from "../lib/types";

const TAG_CHECK_MS = 1200;

export interface OpenPage {
  id: string;
  blocks: readonly Block[];
}

const membershipOfList = new WeakMap<readonly Page[], object>();

/** A token that stays the same while the list only has pages changed in place. */
function membership(pages: readonly Page[]): object {
  return derive(
    membershipOfList,
    pages,
    () => ({}),
    (earlier, changes) =>
      changes.every((change) => change.before?.id === change.after?.id && change.after !== null)
        ? earlier
        : {},
  );
}

function page_tags(blocks: readonly Block[]): Map<string, string> {
  return tags_of_blocks(blocks, (block) => block.plainText);
}

function same_tags(a: Map<string, string>, b: Map<string, string>): boolean {
  if (a.size !== b.size) return false;
  const later = [...b];
  return [...a].every(([key, tag], at) => later[at]?.[0] === key && later[at]?.[1] === tag);
}

/** Decides when the tags are read again; exported for its tests. */
export class TagWatch {
  /** The tags last read. */
  shown: readonly PageTag[] = [];
  private due = true;
  private asked: object | null = null;
  private open: OpenPage | null = null;
  // The open page's tags and time when it was opened or the tags were last read.
  private openTags: Map<string, string> = new Map<string, string>();
  private openUpdatedAt: string | undefined;

  /** Notes the window's state after each change; cheap unless another page was opened. */
  see(pages: readonly Page[], page: OpenPage | null): void {
    if (page?.id === this.open?.id) {
      this.open = page;
      return;
    }
    if (this.open !== null && !same_tags(page_tags(this.open.blocks), this.openTags)) {
      this.due = true;
    }
    this.open = page;
    this.openTags = page === null ? new Map<string, string>() : page_tags(page.blocks);
    this.openUpdatedAt = page === null ? undefined : pages_by_id(pages).get(page.id)?.updatedAt;
  }

  /** Whether the tags must be read now, given the list shown; when so, the state is taken as read. */
  take(pages: readonly Page[], shown: readonly PageTag[]): boolean {
    const tags = this.open === null ? new Map<string, string>() : page_tags(this.open.blocks);
    const updatedAt =
      this.open === null ? undefined : pages_by_id(pages).get(this.open.id)?.updatedAt;
    const respelled =
      updatedAt !== this.openUpdatedAt &&
      shown.some((entry) => {
        const spelling = tags.get(entry.tag.toLowerCase());
        return spelling !== undefined && spelling !== entry.tag;
      });
    const due =
      this.due || membership(pages) !== this.asked || !same_tags(tags, this.openTags) || respelled;
    this.openUpdatedAt = updatedAt;
    if (!due) return false;
    this.due = false;
    this.asked = membership(pages);
    this.openTags = tags;
    return true;
  }
}

function ignore(): void {}

export function usePageTags(
  loading: boolean,
  pages: readonly Page[],
  pageId: string | null,
  blocks: readonly Block[] | undefined,
): PageTag[] {
  const [tags, setTags] = useState<PageTag[]>([]);
  const [watch] = useState(() => new TagWatch());
  useEffect(() => {
    if (loading) return;
    watch.see(pages, pageId === null ? null : { id: pageId, blocks: blocks ?? [] });
    const timer = setTimeout(() => {
      if (!watch.take(pages, watch.shown)) return;
      list_page_tags().then((read) => {
        watch.shown = read;
        setTags(read);
      }, ignore);
    }, TAG_CHECK_MS);
    return () => clearTimeout(timer);
  }, [watch, loading, pages, pageId, blocks]);
  return tags;
}
