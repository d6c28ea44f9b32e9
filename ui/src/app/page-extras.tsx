// Under a page's body: its sub-pages and the pages that link to it. Hidden when it has neither.
import { PageIcon } from "../components/page-icon";
import type { PageDetail } from "../lib/types";
import "./page-extras.css";

interface PageExtrasProps {
  detail: PageDetail;
  onOpenPage: (pageId: string) => void;
  onNewChild: () => void;
}

export function PageExtras({ detail, onOpenPage, onNewChild }: PageExtrasProps) {
  const { children, backlinks } = detail;
  if (children.length === 0 && backlinks.length === 0) return null;
  return (
    <div className="nb-page-extras page-footer-extras">
      {children.length > 0 && (
        <section className="nb-page-children" aria-label="子页面">
          <div className="nb-page-extras-head">
            <span>子页面 ({children.length})</span>
            <button type="button" className="nb-link-btn" onClick={onNewChild}>
              {" 新建子页面"}
            </button>
          </div>
          <div className="nb-page-children-grid">
            {children.map((child) => (
              <button
                key={child.id}
                type="button"
                className="nb-page-child-card"
                onClick={() => onOpenPage(child.id)}
              >
                <PageIcon
                  icon={child.icon}
                  fallback={child.pageType === "database" ? "🗃️" : "📄"}
                />
                {child.title ? <span data-i18n-skip="">{child.title}</span> : <span>无标题</span>}
              </button>
            ))}
          </div>
        </section>
      )}
      {backlinks.length > 0 && (
        <section className="nb-backlinks" aria-label="反向链接">
          <div className="nb-page-extras-head">
            <span> 反向链接 ({backlinks.length})</span>
          </div>
          {backlinks.map((link, index) => (
            <button
              key={`${link.sourcePageId}:${index}`}
              type="button"
              className="nb-backlink-item"
              onClick={() => onOpenPage(link.sourcePageId)}
            >
              <span className="nb-backlink-title">
                <PageIcon icon={link.sourceIcon} />
                {link.sourceTitle ? <span data-i18n-skip="">{link.sourceTitle}</span> : "无标题"}
              </span>
              {link.excerpt && (
                <span className="nb-backlink-excerpt" data-i18n-skip="">
                  {link.excerpt}
                </span>
              )}
            </button>
          ))}
        </section>
      )}
    </div>
  );
}
