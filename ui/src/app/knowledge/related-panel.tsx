// "关联知识": related notes for the open page or file, and the trace of one topic across notes.
// Loaded on first use.
import { useCallback, useEffect, useRef, useState, type KeyboardEvent } from "react";
import { IconButton } from "../../components/icon-button";
import "./knowledge.css";
import type { KbHit } from "../palette/knowledge";
import {
  kb_entity_events,
  kb_related_for_context,
  type KbEntityInfo,
  type KbRelatedContext,
} from "./kb-commands";

const SUGGEST_DELAY_MS = 420;

export interface KbRelatedPanelProps {
  context: KbRelatedContext | null;
  sourceCount: number;
  entityCount: number;
  onOpenPage: (pageId: string, blockId: string | null) => void;
  onOpenFile: (path: string) => void;
  onCopyWikiLink: (title: string) => void;
  onOpenSettings: () => void;
  onClose: () => void;
}

function HitCard(props: {
  hit: KbHit;
  onOpen: () => void;
  onCopy: () => void;
  onTrace: (name: string) => void;
}) {
  const { hit } = props;
  const isPage = hit.sourceKind === "workspace_page";
  const open_by_key = (event: KeyboardEvent) => {
    if (event.target !== event.currentTarget) return;
    if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      props.onOpen();
    }
  };
  return (
    <div
      className="nb-kb-card"
      role="button"
      tabIndex={0}
      onClick={props.onOpen}
      onKeyDown={open_by_key}
    >
      <div className="nb-kb-card-head">
        <span className="nb-kb-card-icon">{isPage ? hit.icon || "📄" : "🗎"}</span>
        {hit.title ? (
          <span className="nb-kb-card-title" data-i18n-skip="">
            {hit.title}
          </span>
        ) : (
          <span className="nb-kb-card-title">无标题</span>
        )}
        {isPage ? (
          <button
            type="button"
            className="nb-kb-copy"
            title="复制 [[双链]]"
            aria-label="复制 [[双链]]"
            onClick={(event) => {
              event.stopPropagation();
              props.onCopy();
            }}
          >
            双链
          </button>
        ) : (
          <span className="nb-kb-root" data-i18n-skip="">
            {hit.rootName}
          </span>
        )}
      </div>
      {(hit.headingPath !== "" || hit.lineStart !== null) && (
        <div className="nb-kb-card-where">
          <span data-i18n-skip="">{hit.headingPath}</span>
          {hit.lineStart !== null && ` 第 ${hit.lineStart} 行`}
        </div>
      )}
      <div className="nb-kb-snippet" data-i18n-skip="">
        {hit.snippet}
      </div>
      {hit.sharedEntities.length > 0 && (
        <div className="nb-kb-pills">
          {hit.sharedEntities.map((name) => (
            <button
              key={name}
              type="button"
              className="nb-kb-pill"
              title="点击查看此主题的相关笔记"
              onClick={(event) => {
                event.stopPropagation();
                props.onTrace(name);
              }}
            >
              关联：<span data-i18n-skip="">{name}</span>
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

interface Suggestions {
  contextKey: string;
  requestKey: string;
  entities: KbEntityInfo[];
  hits: KbHit[];
  elapsedMs: number;
}

interface Trace {
  contextKey: string;
  name: string;
  hits: KbHit[];
  done: boolean;
}

export default function KbRelatedPanel(props: KbRelatedPanelProps) {
  const { context } = props;
  const [suggestions, setSuggestions] = useState<Suggestions | null>(null);
  const [traceState, setTraceState] = useState<Trace | null>(null);
  const [refreshes, setRefreshes] = useState(0);
  const traceRequest = useRef(0);

  const kind = context?.sourceKind ?? null;
  const refId = context?.refId ?? null;
  const title = context?.title ?? "";
  const text = context?.contentText ?? "";
  const contextKey = kind === null ? null : `${kind}\u0000${refId}`;
  const requestKey =
    contextKey === null ? null : `${contextKey}\u0000${title}\u0000${text}\u0000${refreshes}`;

  // Suggestions a while after the context settles; a newer change drops the older answer.
  useEffect(() => {
    if (kind === null || refId === null || contextKey === null || requestKey === null) return;
    let current = true;
    const timer = setTimeout(() => {
      const keep = (answer: Omit<Suggestions, "contextKey" | "requestKey">) =>
        current && setSuggestions({ contextKey, requestKey, ...answer });
      kb_related_for_context({ sourceKind: kind, refId, title, contentText: text }).then(
        (answer) =>
          keep({
            entities: answer.contextEntities,
            hits: answer.hits,
            elapsedMs: answer.elapsedMs,
          }),
        () => keep({ entities: [], hits: [], elapsedMs: 0 }),
      );
    }, SUGGEST_DELAY_MS);
    return () => {
      current = false;
      clearTimeout(timer);
    };
  }, [kind, refId, title, text, contextKey, requestKey]);

  const start_trace = useCallback(
    (name: string) => {
      if (contextKey === null) return;
      const request = ++traceRequest.current;
      setTraceState({ contextKey, name, hits: [], done: false });
      const keep = (hits: KbHit[]) =>
        request === traceRequest.current && setTraceState({ contextKey, name, hits, done: true });
      kb_entity_events(name).then(keep, () => keep([]));
    },
    [contextKey],
  );

  const end_trace = () => {
    traceRequest.current += 1;
    setTraceState(null);
  };

  // A trace belongs to the page or file it started on.
  const trace = traceState !== null && traceState.contextKey === contextKey ? traceState : null;
  const current =
    suggestions !== null && suggestions.contextKey === contextKey ? suggestions : null;
  const entities = current?.entities ?? [];
  const hits = current?.hits ?? [];
  const elapsedMs = current?.elapsedMs ?? 0;
  const loading =
    trace !== null ? !trace.done : requestKey !== null && suggestions?.requestKey !== requestKey;

  const shown = trace !== null ? trace.hits : hits;
  const open = (hit: KbHit) =>
    hit.sourceKind === "workspace_page"
      ? props.onOpenPage(hit.refId, hit.blockId)
      : props.onOpenFile(hit.refId);

  let empty: string | null = null;
  if (context === null) empty = "打开任意工作区页面或本地笔记，这里会自动推荐相关的历史内容。";
  else if (shown.length === 0 && loading) empty = "正在查找相关笔记…";
  else if (shown.length === 0)
    empty =
      trace !== null
        ? "未找到该主题在其他笔记中的记录。"
        : "暂未发现其他相关笔记，继续写作或在设置中更新索引后会自动关联。";

  return (
    <aside className="nb-kb-panel" aria-label="关联知识面板">
      <div className="nb-kb-header">
        <span className="nb-kb-heading">关联知识</span>
        <span className="nb-kb-badge">智能</span>
        <span className="nb-kb-spacer" />
        <IconButton
          label="刷新关联推荐"
          onClick={() => (trace !== null ? start_trace(trace.name) : setRefreshes((n) => n + 1))}
        >
          ↻
        </IconButton>
        <IconButton label="本地知识库设置" onClick={props.onOpenSettings}>
          ⚙
        </IconButton>
        <IconButton label="隐藏关联知识面板" onClick={props.onClose}>
          ×
        </IconButton>
      </div>
      <div className="nb-kb-meta">
        已收录 {props.sourceCount} 篇 · {props.entityCount} 个主题
        {elapsedMs > 0 && trace === null && <span className="nb-kb-elapsed">{elapsedMs} ms</span>}
      </div>
      {trace !== null ? (
        <div className="nb-kb-trace">
          <button type="button" className="nb-kb-back" onClick={end_trace}>
            ← 返回关联推荐
          </button>
          <div className="nb-kb-trace-name">
            主题线索：<span data-i18n-skip="">{trace.name}</span>
          </div>
        </div>
      ) : (
        entities.length > 0 && (
          <div className="nb-kb-topics">
            <div className="nb-kb-topics-label">当前笔记主题词（点击查看相关记录）</div>
            {entities.map((entity) => (
              <button
                key={entity.name}
                type="button"
                className="nb-kb-chip"
                title={`在 ${entity.docFreq} 篇笔记中出现，点击查看全部提及`}
                onClick={() => start_trace(entity.name)}
              >
                <span data-i18n-skip="">{entity.name}</span>
                <span className="nb-kb-chip-count">{entity.docFreq}</span>
              </button>
            ))}
          </div>
        )
      )}
      <div className="nb-kb-list">
        {empty !== null && <div className="nb-kb-empty">{empty}</div>}
        {shown.map((hit) => (
          <HitCard
            key={hit.eventId}
            hit={hit}
            onOpen={() => open(hit)}
            onCopy={() => props.onCopyWikiLink(hit.title)}
            onTrace={start_trace}
          />
        ))}
      </div>
    </aside>
  );
}
