// The command palette (Ctrl+K): workspace search with type and time filters, note search in the
// opened folders, knowledge search when the knowledge base is on, and the fixed actions. Every
// title and snippet is shown as text.
import { FileText } from "lucide-react";
import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { HighlightedText } from "../../components/highlighted-text";
import { Modal } from "../../components/modal";
import { PageIcon } from "../../components/page-icon";
import { search_folder_notes, type FolderNoteHit } from "../../lib/commands/folders";
import { search_workspace } from "../../lib/commands/workspace";
import { is_markdown_path } from "../../lib/local-paths";
import { default_icon_for } from "../../lib/page-icon";
import {
  filter_hits,
  parse_palette_query,
  TIME_FILTERS,
  TYPE_FILTERS,
  type TimeFilter,
  type TypeFilter,
} from "../../lib/palette-query";
import { palette_relative_time } from "../../lib/status-text";
import type { SearchHit } from "../../lib/types";
import { kb_search, type KbHit, type KbSearchAnswer } from "./knowledge";
import { matching_actions, named_actions, type PaletteAction } from "./palette-actions";
import { translate_text } from "../../lib/i18n";

const SEARCH_DELAY_MS = 65;
const KB_DELAY_MS = 90;
const FOLDER_DELAY_MS = 220;

type Item =
  | { kind: "page"; hit: SearchHit }
  | { kind: "file"; hit: FolderNoteHit }
  | { kind: "kb"; hit: KbHit }
  | { kind: "action"; action: PaletteAction };

interface CommandPaletteProps {
  actions: PaletteAction[];
  kbEnabled: boolean;
  kbLiteral: boolean;
  onKbLiteral: (literal: boolean) => void;
  /** The folders opened in the sidebar, searched by name and text. */
  folders: readonly { path: string; name: string }[];
  onOpenPage: (pageId: string, blockId: string | null) => void;
  onOpenFile: (path: string) => void;
  onClose: () => void;
}

export function CommandPalette(props: CommandPaletteProps) {
  const [query, setQuery] = useState("");
  const [typeChip, setTypeChip] = useState<TypeFilter>("all");
  const [timeChip, setTimeChip] = useState<TimeFilter>("any");
  const [selection, setSelection] = useState(0);
  const [hits, setHits] = useState<SearchHit[]>([]);
  const [kb, setKb] = useState<KbSearchAnswer | null>(null);
  const [fileHits, setFileHits] = useState<FolderNoteHit[]>([]);
  const inputRef = useRef<HTMLInputElement>(null);
  const searchSequence = useRef(0);
  const kbSequence = useRef(0);
  const folderSequence = useRef(0);

  const parsed = useMemo(() => parse_palette_query(query), [query]);
  const kbMode = props.kbEnabled && !props.kbLiteral && query.trim() !== "";
  const folderQuery = kbMode || props.folders.length === 0 ? "" : query.trim();
  const roots = props.folders;

  useEffect(() => {
    inputRef.current?.focus();
    const timer = setTimeout(() => inputRef.current?.focus(), 10);
    return () => clearTimeout(timer);
  }, []);

  useEffect(() => {
    if (kbMode) return;
    const sequence = ++searchSequence.current;
    const timer = setTimeout(() => {
      search_workspace(parsed.text).then(
        (answer) => {
          if (sequence !== searchSequence.current) return;
          setHits(answer);
          setSelection(0);
        },
        () => {
          if (sequence === searchSequence.current) setHits([]);
        },
      );
    }, SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [parsed.text, kbMode]);

  useEffect(() => {
    const sequence = ++folderSequence.current;
    if (folderQuery === "") return;
    const timer = setTimeout(() => {
      search_folder_notes(roots, folderQuery).then(
        (answer) => {
          if (sequence === folderSequence.current) setFileHits(answer);
        },
        () => {
          if (sequence === folderSequence.current) setFileHits([]);
        },
      );
    }, FOLDER_DELAY_MS);
    return () => clearTimeout(timer);
  }, [folderQuery, roots]);

  useEffect(() => {
    if (!kbMode) return;
    const sequence = ++kbSequence.current;
    const timer = setTimeout(() => {
      kb_search(query).then(
        (answer) => {
          if (sequence !== kbSequence.current) return;
          setKb(answer);
          setSelection(0);
        },
        () => {
          if (sequence === kbSequence.current) setKb(null);
        },
      );
    }, KB_DELAY_MS);
    return () => clearTimeout(timer);
  }, [query, kbMode]);

  const type = parsed.type ?? typeChip;
  const time = parsed.time ?? timeChip;
  const shownHits = useMemo(() => filter_hits(hits, type, time, new Date()), [hits, type, time]);
  const actions = matching_actions(props.actions, query, translate_text);
  // Knowledge search answers almost any query with hits, so there the actions come before them,
  // those named by the query (their label, not only their description) first: "剪藏" and Enter
  // clips.
  const named = kbMode ? named_actions(actions, query, translate_text) : [];
  const shownActions = [...named, ...actions.filter((action) => !named.includes(action))];
  const leading = kbMode ? shownActions : [];
  const trailing = kbMode ? [] : shownActions;
  const kbHits = kbMode ? (kb?.hits ?? []) : [];
  const direct = kbHits.filter((hit) => hit.matchKind === "direct");
  const related = kbHits.filter((hit) => hit.matchKind === "hyperedge");
  const shownFiles = folderQuery === "" ? [] : fileHits;
  const items: Item[] = [
    ...leading.map((action): Item => ({ kind: "action", action })),
    ...(kbMode
      ? [...direct, ...related].map((hit): Item => ({ kind: "kb", hit }))
      : [
          ...shownHits.map((hit): Item => ({ kind: "page", hit })),
          ...shownFiles.map((hit): Item => ({ kind: "file", hit })),
        ]),
    ...trailing.map((action): Item => ({ kind: "action", action })),
  ];

  const open = (item: Item | undefined) => {
    if (item === undefined) return;
    props.onClose();
    if (item.kind === "action") item.action.run();
    else if (item.kind === "page") props.onOpenPage(item.hit.pageId, item.hit.blockId);
    else if (item.kind === "file") props.onOpenFile(item.hit.path);
    else if (item.hit.sourceKind === "workspace_page")
      props.onOpenPage(item.hit.refId, item.hit.blockId);
  };

  const row = (item: Item, index: number, body: ReactNode) => (
    <div
      key={`${item.kind}-${index}`}
      role="option"
      aria-selected={index === selection}
      className={`nb-cmd-row ${index === selection ? "is-selected" : ""}`}
      onMouseMove={() => setSelection(index)}
      onClick={() => open(item)}
    >
      {body}
    </div>
  );

  // Rows are made in the order of `items`, each taking the next index.
  let index = 0;
  const action_rows = (shown: PaletteAction[]) =>
    shown.map((action) => {
      const item = items[index];
      const body = (
        <div className="nb-cmd-text">
          <div className="nb-cmd-title">{action.label}</div>
          <div className="nb-cmd-snippet">{action.sublabel}</div>
        </div>
      );
      return item === undefined ? null : row(item, index++, body);
    });
  const leadingRows = action_rows(leading);
  const page_rows = (kbMode ? [] : shownHits).map((hit) => {
    const item = items[index];
    const body = (
      <>
        <PageIcon icon={hit.pageIcon} fallback={default_icon_for(hit.pageType)} />
        <div className="nb-cmd-text">
          <div className="nb-cmd-title">
            <HighlightedText text={hit.pageTitle || "无标题"} terms={parsed.terms} />
            {hit.pageType === "database" && <span className="nb-cmd-badge">数据库</span>}
          </div>
          {hit.snippet !== "" && hit.snippet !== hit.pageTitle && (
            <div className="nb-cmd-snippet">
              <HighlightedText text={hit.snippet} terms={parsed.terms} />
            </div>
          )}
        </div>
        <span className="nb-cmd-time">{palette_relative_time(hit.updatedAt)}</span>
      </>
    );
    return item === undefined ? null : row(item, index++, body);
  });
  const file_rows = shownFiles.map((hit) => {
    const item = items[index];
    const title = is_markdown_path(hit.name)
      ? hit.name.slice(0, hit.name.lastIndexOf("."))
      : hit.name;
    const body = (
      <>
        <FileText size={16} aria-hidden="true" />
        <div className="nb-cmd-text">
          <div className="nb-cmd-title">
            <HighlightedText text={title} terms={parsed.terms} />
          </div>
          <div className="nb-cmd-path" data-i18n-skip="">
            {hit.rootName}
          </div>
          <div className="nb-cmd-snippet">
            {hit.line === 0 ? (
              "文件名匹配"
            ) : (
              <>
                {`第 ${hit.line} 行 · `}
                <HighlightedText text={hit.snippet} terms={parsed.terms} />
              </>
            )}
          </div>
        </div>
      </>
    );
    return item === undefined ? null : row(item, index++, body);
  });
  const kb_rows = (group: KbHit[]) =>
    group.map((hit) => {
      const item = items[index];
      const body = (
        <>
          {hit.sourceKind === "workspace_page" ? (
            <PageIcon icon={hit.icon} />
          ) : (
            <FileText size={16} aria-hidden="true" />
          )}
          <div className="nb-cmd-text">
            <div className="nb-cmd-title" data-i18n-skip="">
              {hit.title}
            </div>
            <div className="nb-cmd-path" data-i18n-skip="">
              {[hit.rootName, hit.headingPath].filter(Boolean).join(" · ")}
            </div>
            <div className="nb-cmd-snippet">
              {hit.lineStart ? `第 ${hit.lineStart} 行 · ` : ""}
              <span data-i18n-skip="">{hit.snippet}</span>
            </div>
            <div className="nb-cmd-pills">
              {hit.sharedEntities.map((entity) => (
                <span key={entity} className="nb-cmd-pill">
                  {hit.matchKind === "direct" ? `关联：${entity}` : `关联主题：${entity}`}
                </span>
              ))}
            </div>
          </div>
        </>
      );
      return item === undefined ? null : row(item, index++, body);
    });
  const knowledgeDirect = kb_rows(direct);
  const knowledgeRelated = kb_rows(related);
  const trailingRows = action_rows(trailing);

  return (
    <Modal
      label="全局搜索与命令面板"
      onClose={props.onClose}
      className="nb-modal-card nb-cmd"
      shortcut="app.search"
    >
      <div className="nb-cmd-input-row">
        <input
          ref={inputRef}
          className="nb-cmd-input"
          aria-label="搜索"
          placeholder="搜索页面、文件夹里的笔记或命令…  可用 type:db  updated:7d"
          value={query}
          onChange={(event) => {
            setQuery(event.target.value);
            setSelection(0);
          }}
          onKeyDown={(event) => {
            if (items.length === 0) return;
            if (event.key === "ArrowDown" || event.key === "ArrowUp") {
              event.preventDefault();
              const step = event.key === "ArrowDown" ? 1 : -1;
              setSelection((current) => (current + step + items.length) % items.length);
            } else if (event.key === "Enter" && !event.nativeEvent.isComposing) {
              event.preventDefault();
              open(items[selection]);
            }
          }}
        />
        {query !== "" ? (
          <button type="button" className="nb-link-btn" onClick={() => setQuery("")}>
            清空搜索词
          </button>
        ) : (
          <kbd className="nb-kbd">ESC</kbd>
        )}
      </div>
      {props.kbEnabled && query.trim() !== "" && (
        <div className="nb-cmd-modes" role="group">
          <button
            type="button"
            aria-pressed={!props.kbLiteral}
            title="启用智能关联搜索，发现跨文档相关内容"
            onClick={() => props.onKbLiteral(false)}
          >
            智能关联
          </button>
          <button
            type="button"
            aria-pressed={props.kbLiteral}
            title="切换精确字面搜索"
            onClick={() => props.onKbLiteral(true)}
          >
            精确匹配
          </button>
        </div>
      )}
      {!kbMode && (
        <div className="nb-cmd-filters">
          {TYPE_FILTERS.map((filter) => (
            <button
              key={filter.id}
              type="button"
              className={`nb-cmd-chip ${type === filter.id ? "is-active" : ""}`}
              disabled={parsed.type !== null}
              aria-pressed={type === filter.id}
              onClick={() => setTypeChip(filter.id)}
            >
              {filter.label}
            </button>
          ))}
          <span className="nb-cmd-chip-gap" />
          {TIME_FILTERS.map((filter) => (
            <button
              key={filter.id}
              type="button"
              className={`nb-cmd-chip ${time === filter.id ? "is-active" : ""}`}
              disabled={parsed.time !== null}
              aria-pressed={time === filter.id}
              onClick={() => setTimeChip(filter.id)}
            >
              {filter.label}
            </button>
          ))}
          {(parsed.type !== null || parsed.time !== null) && (
            <span className="nb-cmd-filter-hint">已按搜索框里的条件筛选</span>
          )}
        </div>
      )}
      <div className="nb-cmd-list" role="listbox" aria-label="搜索结果">
        {!kbMode && shownHits.length > 0 && (
          <div className="nb-cmd-group">{query.trim() !== "" ? "匹配结果" : "最近访问与更新"}</div>
        )}
        {page_rows}
        {file_rows.length > 0 && <div className="nb-cmd-group">文件夹中的笔记</div>}
        {file_rows}
        {leadingRows.length > 0 && <div className="nb-cmd-group">快捷操作</div>}
        {leadingRows}
        {knowledgeDirect.length > 0 && <div className="nb-cmd-group">直接匹配</div>}
        {knowledgeDirect}
        {knowledgeRelated.length > 0 && <div className="nb-cmd-group">相关推荐（跨文档关联）</div>}
        {knowledgeRelated}
        {trailingRows.length > 0 && <div className="nb-cmd-group">快捷操作</div>}
        {trailingRows}
        {items.length === 0 && (
          <p className="nb-empty-note">未找到与「{query}」匹配的页面或笔记内容</p>
        )}
      </div>
      <footer className="nb-cmd-footer">
        <span>↑↓ 选择条目 · Enter 跳转打开 · Esc 关闭</span>
        <span>
          {kbMode
            ? `智能关联搜索（${kb?.elapsedMs ?? 0} ms）`
            : props.folders.length > 0
              ? "工作区 + 文件夹全文检索"
              : "工作区全文检索"}
        </span>
      </footer>
    </Modal>
  );
}
