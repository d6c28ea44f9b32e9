// A second note beside the main one. It keeps its own debounced save (400 ms), which takes part in
// every flush of the root, and refuses to edit the page the main area shows.
import { useEffect, useState } from "react";
import { useLatest } from "../../components/use-latest";
import { PageIcon } from "../../components/page-icon";
import type { EditorPreferences } from "../../editor/model/preferences";
import { EditorPagesProvider } from "../../editor/page-list";
import { DatabasePanel, PageEditor } from "../page-parts";
import { get_page_detail, update_page } from "../../lib/commands/pages";
import { find_envelope_block } from "../../lib/page-crypto";
import { default_icon_for } from "../../lib/page-icon";
import { PageSaveQueue, save_failure_text } from "../../lib/save-queue";
import type { Block, Page, PageDetail, SaveBlockItem } from "../../lib/types";
import type { ShowToast } from "../toast";
import { save_items, type PendingWork } from "../use-page-session";

export const SPLIT_SAVE_FAILED_MESSAGE = "右侧笔记保存失败，请稍后重试";

interface SplitPaneProps {
  pageId: string | null;
  mainPageId: string | null;
  pages: Page[];
  editorPreferences: EditorPreferences;
  showToast: ShowToast;
  onChangePage: (pageId: string | null) => void;
  onOpenInMain: (pageId: string) => void;
  onSwap: () => void;
  onClose: () => void;
  onPagesChanged: () => void;
  registerFlush: (name: string, work: PendingWork | null) => void;
  /** The root's encrypting save. */
  saveBlocks: (pageId: string, items: SaveBlockItem[]) => Promise<unknown>;
}

type PaneState = { kind: "loading" } | { kind: "missing" } | { kind: "ready"; detail: PageDetail };

function Picker({
  pages,
  mainPageId,
  onPick,
  onClose,
}: {
  pages: Page[];
  mainPageId: string | null;
  onPick: (id: string) => void;
  onClose: () => void;
}) {
  const [filter, setFilter] = useState("");
  const wanted = filter.toLowerCase();
  const matches = pages
    .filter(
      (page) => page.id !== mainPageId && (page.title || "无标题").toLowerCase().includes(wanted),
    )
    .sort((a, b) => (a.updatedAt < b.updatedAt ? 1 : a.updatedAt > b.updatedAt ? -1 : 0))
    .slice(0, 60);
  return (
    <div className="nb-split-picker">
      <input
        className="nb-input"
        placeholder="按标题筛选笔记"
        aria-label="按标题筛选笔记"
        value={filter}
        autoFocus
        onChange={(event) => setFilter(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === "Enter" && matches[0] !== undefined) onPick(matches[0].id);
          else if (event.key === "Escape") onClose();
        }}
      />
      {matches.length === 0 && <p className="nb-empty-note">没有匹配的笔记</p>}
      {matches.map((page) => (
        <button
          key={page.id}
          type="button"
          className="nb-split-pick"
          onClick={() => onPick(page.id)}
        >
          <PageIcon icon={page.icon} fallback={default_icon_for(page.pageType)} />
          {page.title ? <span data-i18n-skip="">{page.title}</span> : <span>无标题</span>}
        </button>
      ))}
    </div>
  );
}

export function SplitPane(props: SplitPaneProps) {
  const { pageId, mainPageId, showToast, registerFlush, saveBlocks } = props;
  const [state, setState] = useState<PaneState>({ kind: "loading" });
  const [title, setTitle] = useState("");
  const [queue] = useState(
    () =>
      new PageSaveQueue({
        write: saveBlocks,
        delayMs: 400,
        onSavingChange: () => {},
        onSaved: () => {},
        onFailed: (_id, error) =>
          showToast(save_failure_text(error, SPLIT_SAVE_FAILED_MESSAGE), 3200),
      }),
  );
  const changedRef = useLatest(props.onPagesChanged);

  useEffect(() => {
    const work: PendingWork = {
      flush: () => queue.flush().then(() => {}),
      pending: () => queue.has_pending(),
    };
    registerFlush("split-pane", work);
    return () => {
      registerFlush("split-pane", null);
      void queue.flush();
    };
  }, [queue, registerFlush]);

  useEffect(() => {
    if (pageId === null || pageId === mainPageId) return;
    let current = true;
    void queue
      .flush()
      .then(() => get_page_detail(pageId))
      .then(
        (detail) => {
          if (!current) return;
          setState({ kind: "ready", detail });
          setTitle(detail.page.title);
        },
        () => {
          if (current) setState({ kind: "missing" });
        },
      );
    return () => {
      current = false;
    };
  }, [pageId, mainPageId, queue]);

  const detail = state.kind === "ready" && pageId !== mainPageId ? state.detail : null;
  const open_in_main = (id: string) => void queue.flush().then(() => props.onOpenInMain(id));
  // The pane never holds a key: an encrypted page is unlocked and edited on the left only.
  const encrypted = detail !== null && find_envelope_block(detail.blocks) !== null;
  const edit = (blocks: Block[]) => {
    if (detail === null) return;
    setState({ kind: "ready", detail: { ...detail, blocks } });
    queue.schedule(detail.page.id, save_items(blocks));
  };
  const save_title = () => {
    if (detail === null) return;
    const next = title.trim() || "无标题";
    setTitle(next);
    if (next === detail.page.title) return;
    update_page(detail.page.id, { title: next }).then(
      (page) => {
        setState({ kind: "ready", detail: { ...detail, page } });
        changedRef.current();
      },
      () => showToast("改名失败", 2600),
    );
  };

  let heading = "选择要在右侧打开的笔记";
  if (pageId !== null && pageId === mainPageId) heading = "右侧";

  return (
    <section className="nb-split-pane" aria-label="右侧笔记">
      <header className="nb-split-header">
        {detail !== null ? (
          <>
            <PageIcon icon={detail.page.icon} fallback={default_icon_for(detail.page.pageType)} />
            <input
              className="nb-split-title"
              aria-label="右侧笔记标题"
              value={title}
              onChange={(event) => setTitle(event.target.value)}
              onKeyDown={(event) => {
                if (event.key === "Enter") event.currentTarget.blur();
              }}
              onBlur={save_title}
            />
          </>
        ) : (
          <span className="nb-split-heading">{heading}</span>
        )}
        <span className="nb-split-tools">
          {pageId !== null && (
            <button type="button" className="nb-btn" onClick={() => props.onChangePage(null)}>
              换一篇
            </button>
          )}
          {detail !== null && mainPageId !== null && (
            <button type="button" className="nb-btn" onClick={props.onSwap}>
              左右交换
            </button>
          )}
          {detail !== null && (
            <button type="button" className="nb-btn" onClick={() => open_in_main(detail.page.id)}>
              在左侧主区打开（关闭右侧）
            </button>
          )}
          <button type="button" className="nb-btn" onClick={props.onClose}>
            关闭右侧 (Ctrl+\)
          </button>
        </span>
      </header>
      <div className="nb-split-body">
        {pageId === null && (
          <Picker
            pages={props.pages}
            mainPageId={mainPageId}
            onPick={(id) => props.onChangePage(id)}
            onClose={props.onClose}
          />
        )}
        {pageId !== null && pageId === mainPageId && (
          <p className="nb-split-note">这篇笔记已经在左侧打开，同一篇不在两边同时编辑。</p>
        )}
        {pageId !== null && pageId !== mainPageId && state.kind === "loading" && (
          <p className="nb-split-note">正在打开…</p>
        )}
        {pageId !== null && pageId !== mainPageId && state.kind === "missing" && (
          <p className="nb-split-note">这篇笔记已不存在或已移到回收站。</p>
        )}
        {encrypted && detail !== null && (
          <p className="nb-split-note">
            这是加密笔记，请在左侧打开并输入密码。
            <button type="button" className="nb-btn" onClick={() => open_in_main(detail.page.id)}>
              在左侧打开
            </button>
          </p>
        )}
        {detail !== null && !encrypted && detail.page.pageType === "database" && (
          <DatabasePanel
            key={detail.page.id}
            pageId={detail.page.id}
            pages={props.pages}
            onOpenPage={props.onOpenInMain}
            showToast={showToast}
            registerFlush={registerFlush}
          />
        )}
        {detail !== null && !encrypted && detail.page.pageType !== "database" && (
          <EditorPagesProvider value={props.pages}>
            <PageEditor
              key={detail.page.id}
              pageId={detail.page.id}
              blocks={detail.blocks}
              preferences={props.editorPreferences}
              globalFindShortcut={false}
              onBlocksChange={edit}
              onNavigatePage={props.onOpenInMain}
            />
          </EditorPagesProvider>
        )}
      </div>
    </section>
  );
}
