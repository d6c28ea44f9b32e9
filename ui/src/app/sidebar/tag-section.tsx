// The sidebar's tags: the first few (or all) tags of the workspace, each opening to its pages.
import { useState, type ReactNode } from "react";
import { pages_by_id } from "../../lib/page-tree";
import type { Page, PageTag } from "../../lib/types";

const SHOWN_TAGS = 12;

export function TagSection(props: {
  tags: PageTag[];
  pages: Page[];
  row: (page: Page) => ReactNode;
}) {
  const { tags, pages } = props;
  const [openTag, setOpenTag] = useState<string | null>(null);
  const [allTags, setAllTags] = useState(false);
  const pageById = pages_by_id(pages);
  if (tags.length === 0) return null;
  const shownTags = allTags ? tags : tags.slice(0, SHOWN_TAGS);
  return (
    <section className="nb-sidebar-section nb-tag-section" aria-label="标签">
      <div className="nb-sidebar-section-title">标签</div>
      {shownTags.map((entry) => {
        const isOpen = openTag?.toLowerCase() === entry.tag.toLowerCase();
        // Only the open tag's pages are looked up: the sidebar renders with every key.
        const tagged = isOpen
          ? entry.pageIds
              .map((id) => pageById.get(id))
              .filter((page): page is Page => page !== undefined)
              .sort((a, b) => (a.updatedAt < b.updatedAt ? 1 : -1))
          : [];
        return (
          <div key={entry.tag}>
            <div
              className={`nb-tag-row ${isOpen ? "is-open" : ""}`}
              role="button"
              tabIndex={0}
              title={`#${entry.tag} · ${entry.pageIds.length} 篇`}
              onClick={() => setOpenTag(isOpen ? null : entry.tag)}
              onKeyDown={(event) => {
                if (event.key === "Enter" || event.key === " ") {
                  event.preventDefault();
                  setOpenTag(isOpen ? null : entry.tag);
                }
              }}
            >
              <span data-i18n-skip="">#{entry.tag}</span>
              <span className="nb-tag-count">{entry.pageIds.length}</span>
            </div>
            {isOpen && <div className="nb-tag-pages">{tagged.map((page) => props.row(page))}</div>}
          </div>
        );
      })}
      {tags.length > SHOWN_TAGS && (
        <button type="button" className="nb-link-btn" onClick={() => setAllTags(!allTags)}>
          {allTags ? "收起" : `显示全部 ${tags.length} 个标签`}
        </button>
      )}
    </section>
  );
}
