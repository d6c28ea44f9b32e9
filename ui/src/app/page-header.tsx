// The page header: cover, icon and title. The title is saved 240 ms after the last key; a pending
// title takes part in every flush, so switching pages or closing the window never drops it.
import { lazy, Suspense, useCallback, useEffect, useRef, useState } from "react";
import { useLatest } from "../components/use-latest";
import { PageIcon } from "../components/page-icon";
import { cover_background } from "../lib/cover";
import { default_icon_for } from "../lib/page-icon";
import type { Page, UpdatePagePatch } from "../lib/types";
import type { PendingWork } from "./use-page-session";

const IconPicker = lazy(() => import("./icon-picker/icon-picker"));

export const COVER_SWATCHES: readonly { label: string; value: string }[] = [
  { label: "暖米亚麻", value: "linear-gradient(120deg, #f6efe2 0%, #e9dfd0 52%, #dce5ea 100%)" },
  { label: "雾霭青灰", value: "linear-gradient(120deg, #dfe7ec 0%, #cfdce5 50%, #e6ece8 100%)" },
  { label: "鼠尾草绿", value: "linear-gradient(120deg, #e4ece2 0%, #d1dfd0 55%, #e8e6da 100%)" },
  { label: "暮色陶土", value: "linear-gradient(120deg, #f2dfd7 0%, #e6c9bc 55%, #ead9cb 100%)" },
  { label: "静谧深空", value: "linear-gradient(120deg, #2c3440 0%, #1f252e 55%, #343d4b 100%)" },
  { label: "松烟墨色", value: "linear-gradient(120deg, #323230 0%, #232321 55%, #3f3d38 100%)" },
  { label: "晨曦琥珀", value: "linear-gradient(120deg, #f7ebd2 0%, #eed7b5 55%, #f4e3d7 100%)" },
  { label: "淡雅薰衣", value: "linear-gradient(120deg, #e8e4f0 0%, #dad4e8 55%, #e6eaf2 100%)" },
];

const TITLE_SAVE_MS = 240;

export interface FocusTitleRequest {
  pageId: string;
  token: number;
}

interface PageHeaderProps {
  page: Page;
  containerClass: string;
  focusTitle: FocusTitleRequest | null;
  onPatch: (id: string, patch: UpdatePagePatch) => Promise<unknown>;
  onNewChild: () => void;
  registerFlush: (name: string, work: PendingWork | null) => void;
}

/** Moves focus to the start of the page's body, as Enter in the title does. */
function focus_body(from: HTMLElement) {
  const container = from.closest(".nb-page-view");
  const target = container?.querySelector<HTMLElement>(
    ".nb-editor-list [contenteditable='plaintext-only'], .nb-editor-list [contenteditable='true'], .nb-editor-list textarea",
  );
  if (target === null || target === undefined) {
    from.blur();
    return;
  }
  target.focus();
  const selection = window.getSelection();
  selection?.selectAllChildren(target);
  selection?.collapseToStart();
}

/** Callers key the header by page, so a switch starts a fresh header and the old one writes its title. */
export function PageHeader({
  page,
  containerClass,
  focusTitle,
  onPatch,
  onNewChild,
  registerFlush,
}: PageHeaderProps) {
  // What the user typed and has not yet seen come back from the back end; else the page's title.
  const [draft, setDraft] = useState<string | null>(null);
  const title = draft ?? page.title;
  const [pickerOpen, setPickerOpen] = useState(false);
  const [coverPicker, setCoverPicker] = useState(false);
  const [coverUrl, setCoverUrl] = useState("");
  const titleRef = useRef<HTMLTextAreaElement>(null);
  const pending = useRef<{
    pageId: string;
    title: string;
    timer: ReturnType<typeof setTimeout> | null;
  } | null>(null);
  const patchRef = useLatest(onPatch);

  // Titles are written one after another, in the order typed: a slow key can let the save
  // timer send part of a title, and that write answered after the whole title's would put the
  // part back, on screen and possibly in the workspace.
  const writing = useRef<Promise<void>>(Promise.resolve());
  const write_title = useCallback(() => {
    const written = writing.current.then(async () => {
      const work = pending.current;
      if (work === null) return;
      if (work.timer !== null) clearTimeout(work.timer);
      pending.current = null;
      try {
        await patchRef.current(work.pageId, { title: work.title.trim() || "无标题" });
      } catch (error) {
        // Kept for the next flush unless a newer title was typed meanwhile.
        pending.current ??= { ...work, timer: null };
        throw error;
      }
    });
    writing.current = written.catch(() => {});
    return written;
  }, [patchRef]);

  useEffect(() => {
    registerFlush("page-title", { flush: write_title, pending: () => pending.current !== null });
    return () => {
      registerFlush("page-title", null);
      void write_title();
    };
  }, [registerFlush, write_title]);

  useEffect(() => {
    if (focusTitle === null || focusTitle.pageId !== page.id) return;
    const frame = requestAnimationFrame(() => {
      const field = titleRef.current;
      if (field === null) return;
      field.focus();
      if (field.value === "无标题" || field.value === "无标题数据库") field.select();
      else field.setSelectionRange(field.value.length, field.value.length);
    });
    return () => cancelAnimationFrame(frame);
  }, [focusTitle, page.id]);

  const change_title = (next: string) => {
    setDraft(next);
    if (pending.current?.timer) clearTimeout(pending.current.timer);
    const pageId = page.id;
    pending.current = {
      pageId,
      title: next,
      timer: setTimeout(() => void write_title().catch(() => {}), TITLE_SAVE_MS),
    };
  };

  const background = cover_background(page.cover);
  const patch = (value: UpdatePagePatch) => void onPatch(page.id, value).catch(() => {});

  return (
    <div className={`nb-page-header ${background !== null ? "has-cover" : ""}`}>
      {background !== null && (
        <div className="nb-cover" style={{ background }} data-testid="page-cover">
          <div className="nb-cover-tools">
            <button
              type="button"
              className="nb-cover-btn"
              onClick={() => setCoverPicker(!coverPicker)}
            >
              更换封面
            </button>
            <button type="button" className="nb-cover-btn" onClick={() => patch({ cover: null })}>
              移除
            </button>
          </div>
        </div>
      )}
      {coverPicker && (
        <div className="nb-cover-picker">
          <div className="nb-cover-picker-label">精选封面色板</div>
          <div className="nb-cover-swatches">
            {COVER_SWATCHES.map((swatch) => (
              <button
                key={swatch.label}
                type="button"
                className="nb-cover-swatch"
                title={swatch.label}
                aria-label={swatch.label}
                style={{ background: swatch.value }}
                onClick={() => patch({ cover: swatch.value })}
              />
            ))}
          </div>
          <div className="nb-cover-url">
            <input
              className="nb-input"
              placeholder="粘贴图片链接 https://..."
              value={coverUrl}
              onChange={(event) => setCoverUrl(event.target.value)}
            />
            <button
              type="button"
              className="nb-btn"
              onClick={() => {
                if (coverUrl.trim() !== "") patch({ cover: coverUrl.trim() });
              }}
            >
              应用
            </button>
          </div>
        </div>
      )}
      <div className={`${containerClass} page-header-inner`}>
        <div className="nb-page-icon-wrap">
          <button
            type="button"
            className="nb-page-icon-btn"
            title="点击更换页面图标"
            aria-label="点击更换页面图标"
            onClick={() => setPickerOpen(!pickerOpen)}
          >
            <PageIcon icon={page.icon} size={56} fallback={default_icon_for(page.pageType)} />
          </button>
          {pickerOpen && (
            <Suspense fallback={<div className="nb-iconpick">正在加载图标…</div>}>
              <IconPicker
                value={page.icon}
                onChange={(value, options) => {
                  patch({ icon: value === "" ? default_icon_for(page.pageType) : value });
                  if (!options?.keepOpen) setPickerOpen(false);
                }}
                onClose={() => setPickerOpen(false)}
              />
            </Suspense>
          )}
        </div>
        <div className="nb-header-hover-tools">
          <button type="button" onClick={() => setPickerOpen(true)}>
            更换图标
          </button>
          {background === null && (
            <button
              type="button"
              onClick={() => patch({ cover: COVER_SWATCHES[0]?.value ?? null })}
            >
              添加封面
            </button>
          )}
          <button type="button" onClick={onNewChild}>
            新建子页面
          </button>
        </div>
        {/* The field grows with its title as the hidden copy of the text beside it does (see
            .nb-page-title-fit): no script reads its height, which would lay out the page. */}
        <div className="nb-page-title-fit" data-value={title}>
          <textarea
            ref={titleRef}
            className="nb-page-title"
            rows={1}
            placeholder="无标题"
            aria-label="页面标题"
            value={title}
            onChange={(event) => change_title(event.target.value)}
            onBlur={() => {
              // Once stored, the field follows the page's title again (also when it changes elsewhere).
              write_title().then(
                () => {
                  if (pending.current === null) setDraft(null);
                },
                () => {},
              );
            }}
            onKeyDown={(event) => {
              if (event.nativeEvent.isComposing) return;
              const field = event.currentTarget;
              const atEnd =
                field.selectionStart === field.value.length &&
                field.selectionEnd === field.value.length;
              if (event.key === "Enter" || (event.key === "ArrowDown" && atEnd)) {
                event.preventDefault();
                if (page.pageType === "database") field.blur();
                else focus_body(field);
              }
            }}
          />
        </div>
      </div>
    </div>
  );
}
