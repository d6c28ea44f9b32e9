// A live copy of another page's block. It reads the source again on focus, every 20 seconds while
// the window is visible and whenever the source page changes in the page list.
import { useCallback, useEffect, useRef, useState } from "react";
import { get_page_detail } from "../../../lib/commands/pages";
import { is_page_icon_glyph } from "../../../lib/page-icon";
import { request_open_page } from "../../../lib/window-events";
import { sanitize_html } from "../../inline";
import { prop_text } from "../../model/block-text";
import { useEditorPages } from "../../page-list";
import type { BlockBodyProps } from "../../row-contract";
import { useFocusTarget } from "../focus-target";
import {
  INCOMPLETE_REFERENCE,
  reference_body,
  reference_state,
  type ReferenceState,
} from "./reference-state";

export const REFERENCE_REFRESH_MS = 20_000;

/** Loads the referenced page; answers that arrive after a newer request are dropped. */
function useReference(pageId: string, blockId: string): [ReferenceState, () => void] {
  const incomplete = pageId === "" || blockId === "";
  const [state, setState] = useState<ReferenceState>({ kind: "loading" });
  const latestRequest = useRef(0);
  const load = useCallback(() => {
    if (incomplete) return;
    const request = ++latestRequest.current;
    get_page_detail(pageId).then(
      (detail) => {
        if (request === latestRequest.current) setState(reference_state(blockId, detail));
      },
      () => {
        if (request === latestRequest.current) setState(reference_state(blockId, null));
      },
    );
  }, [pageId, blockId, incomplete]);
  return [incomplete ? { kind: "missing", reason: INCOMPLETE_REFERENCE } : state, load];
}

export function BlockRefCard({ block, callbacks }: BlockBodyProps) {
  const pages = useEditorPages();
  const pageId = prop_text(block.props, "refPageId");
  const blockId = prop_text(block.props, "refBlockId");
  const [state, load] = useReference(pageId, blockId);
  const focusRef = useFocusTarget(block.id, callbacks.registerFocusTarget);
  // Trashing the page drops it from the list, which changes this value as well.
  const listedUpdate = pages.find((page) => page.id === pageId)?.updatedAt ?? null;

  useEffect(() => load(), [load, listedUpdate]);

  useEffect(() => {
    const on_visible_tick = () => {
      if (document.visibilityState === "visible") load();
    };
    const timer = setInterval(on_visible_tick, REFERENCE_REFRESH_MS);
    window.addEventListener("focus", load);
    return () => {
      clearInterval(timer);
      window.removeEventListener("focus", load);
    };
  }, [load]);

  if (state.kind === "loading") {
    return (
      <div ref={focusRef} tabIndex={-1} className="nb-block-ref-card is-loading">
        正在读取引用的内容…
      </div>
    );
  }
  if (state.kind === "missing") {
    return (
      <div ref={focusRef} tabIndex={-1} className="nb-block-ref-card is-missing">
        <span className="nb-block-ref-reason">{state.reason}</span>
        <button type="button" className="nb-block-ref-retry" title="重新查找" onClick={load}>
          ↻
        </button>
      </div>
    );
  }

  const source = state.block;
  const body = reference_body(source);
  const icon = state.page.icon.trim();
  return (
    <div ref={focusRef} tabIndex={-1} className="nb-block-ref-card is-ok">
      {source.blockType === "todo" && (
        <span className="nb-block-ref-check" aria-hidden="true">
          {source.props.checked === true ? "☑" : "☐"}
        </span>
      )}
      <div className="nb-block-ref-body" data-i18n-skip>
        {body.kind === "source" && <pre>{body.text}</pre>}
        {body.kind === "html" && (
          <div
            className={`is-${source.blockType}`}
            dangerouslySetInnerHTML={{ __html: sanitize_html(body.html) }}
          />
        )}
        {body.kind === "text" && <span>{body.text}</span>}
      </div>
      <button
        type="button"
        className="nb-block-ref-source"
        title="跳到原文修改"
        onClick={() => request_open_page(state.page.id, source.id)}
      >
        来自 {icon !== "" && !is_page_icon_glyph(icon) && <span>{icon}</span>}
        {state.page.title === "" ? "无标题" : <span data-i18n-skip>{state.page.title}</span>}
      </button>
    </div>
  );
}
