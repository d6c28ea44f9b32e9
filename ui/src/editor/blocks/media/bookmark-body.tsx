// A web bookmark: an address panel, then a card with the page's title, description and icon,
// fetched through the back end.
import { useCallback, useEffect, useRef, useState, type KeyboardEvent } from "react";
import { PageIcon } from "../../../components/page-icon";
import { useLatest } from "../../../components/use-latest";
import { fetch_url_metadata } from "../../../lib/commands/content";
import { open_web_address } from "../../../lib/external-link";
import { safe_media_url } from "../../inline";
import { prop_text } from "../../model/block-text";
import type { BlockBodyProps } from "../../row-contract";
import { useFocusTarget } from "../focus-target";
import { AddressForm } from "./address-form";
import { bookmark_props_after_fetch, is_inward_address, needs_metadata } from "./bookmark-metadata";

/**
 * Fetches metadata for an address; the answer extends the props the block had when it started.
 * A fetch the block starts by itself (an imported or synced page opened) reaches public addresses
 * only; the user's own typing, pasting or refreshing may reach this machine or the local network.
 */
function useMetadataFetch({ block, callbacks }: BlockBodyProps) {
  const [fetching, setFetching] = useState(false);
  const latest = useLatest({ block, callbacks });
  const fetch_for = useCallback(
    async (typed: string, by_itself = false): Promise<boolean> => {
      const address = safe_media_url(typed);
      if (address === "") return false;
      const { block: started, callbacks: report } = latest.current;
      setFetching(true);
      const asked = by_itself
        ? fetch_url_metadata(address, { publicOnly: true })
        : fetch_url_metadata(address);
      const answer = await asked.catch(() => null);
      setFetching(false);
      report.onPropsChange(started.id, bookmark_props_after_fetch(started.props, address, answer));
      return true;
    },
    [latest],
  );
  return [fetching, fetch_for] as const;
}

function SiteIcon({ src }: { src: string }) {
  const [broken, setBroken] = useState(false);
  const safe = safe_media_url(src);
  // The icon loads whenever the card is shown, so never from this machine or the local network.
  if (safe === "" || broken || is_inward_address(safe))
    return <PageIcon icon="lucide:Globe" size={14} />;
  return <img className="nb-bookmark-icon" src={safe} alt="" onError={() => setBroken(true)} />;
}

export function BookmarkBody(props: BlockBodyProps) {
  const { block, readOnly, callbacks } = props;
  const url = prop_text(block.props, "url");
  const [editing, setEditing] = useState(false);
  const [fetching, fetch_for] = useMetadataFetch(props);
  const focusRef = useFocusTarget(block.id, callbacks.registerFocusTarget);
  const fetched = useRef(new Set<string>());

  const automatic = !readOnly && needs_metadata(block.props);
  useEffect(() => {
    if (!automatic || fetched.current.has(url)) return;
    fetched.current.add(url);
    void fetch_for(url, true);
  }, [automatic, url, fetch_for]);

  if (url.trim() === "" || editing) {
    return (
      <div className="nb-editor-bookmark-panel">
        <p>创建网页书签卡片（自动提取标题、描述与图标）</p>
        <AddressForm
          initial={url}
          placeholder="https://"
          submitLabel="生成书签"
          busyLabel={<span className="nb-spinner-label">解析中</span>}
          busy={fetching}
          onCancel={url.trim() === "" ? null : () => setEditing(false)}
          onSubmit={(address) => {
            fetched.current.add(address);
            void fetch_for(address).then((done) => {
              if (done) setEditing(false);
            });
          }}
          inputRef={focusRef}
          readOnly={readOnly}
        />
      </div>
    );
  }

  const title = prop_text(block.props, "bookmarkTitle") || url;
  const description = prop_text(block.props, "bookmarkDesc");
  const site = prop_text(block.props, "bookmarkSite");
  const open = () => void open_web_address(url);
  const on_key = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== "Enter" || event.target !== event.currentTarget) return;
    event.preventDefault();
    open();
  };
  return (
    <div
      ref={focusRef}
      className="nb-editor-bookmark-card"
      role="link"
      tabIndex={0}
      onClick={open}
      onKeyDown={on_key}
    >
      <div className="nb-bookmark-text" data-i18n-skip>
        <div className="nb-bookmark-title">{title}</div>
        {description !== "" && <div className="nb-bookmark-desc">{description}</div>}
        <div className="nb-bookmark-meta">
          <SiteIcon src={prop_text(block.props, "bookmarkIcon")} />
          {site !== "" && <span className="nb-bookmark-site">{site}</span>}
          <span className="nb-bookmark-url">{url}</span>
        </div>
      </div>
      {!readOnly && (
        <div className="nb-bookmark-actions" onClick={(event) => event.stopPropagation()}>
          <button
            type="button"
            title="重新抓取网页信息"
            disabled={fetching}
            onClick={() => void fetch_for(url)}
          >
            <PageIcon icon="lucide:RefreshCw" size={14} />
          </button>
          <button type="button" title="修改链接地址" onClick={() => setEditing(true)}>
            <PageIcon icon="lucide:Pencil" size={14} />
          </button>
        </div>
      )}
    </div>
  );
}
