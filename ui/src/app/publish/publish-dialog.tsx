// "发布为网页": puts the open page on the sync server as a public web page, shows its address
// and takes it down again.
import { useEffect, useState } from "react";
import { Modal } from "../../components/modal";
import { ERROR_TEXT_RULES, error_text } from "../../lib/bridge";
import { copy_text } from "../../lib/clipboard";
import {
  publish_page_web,
  published_page_url,
  unpublish_page_web,
} from "../../lib/commands/sync-server";
import "./publish.css";

interface PublishDialogProps {
  pageId: string;
  title: string;
  /** Flushes pending edits so the published page is the one on screen. */
  flush: () => Promise<void>;
  onOpenSyncSettings: () => void;
  onClose: () => void;
}

type Busy = "loading" | "publish" | "unpublish" | null;

export function PublishDialog(props: PublishDialogProps) {
  const { pageId } = props;
  const [url, setUrl] = useState<string | null>(null);
  const [busy, setBusy] = useState<Busy>("loading");
  const [error, setError] = useState<string | null>(null);
  const [copied, setCopied] = useState(false);

  useEffect(() => {
    let live = true;
    published_page_url(pageId).then(
      (address) => live && (setUrl(address), setBusy(null)),
      () => live && setBusy(null),
    );
    return () => {
      live = false;
    };
  }, [pageId]);

  const run = async (kind: "publish" | "unpublish") => {
    setBusy(kind);
    setError(null);
    setCopied(false);
    try {
      if (kind === "publish") {
        await props.flush();
        setUrl((await publish_page_web(pageId, props.title)).url);
      } else {
        await unpublish_page_web(pageId);
        setUrl(null);
      }
    } catch (failure) {
      setError(error_text(failure, ERROR_TEXT_RULES.media));
    } finally {
      setBusy(null);
    }
  };

  const title = props.title.trim() || "无标题";
  return (
    <Modal
      label="发布为网页"
      onClose={props.onClose}
      closeDisabled={busy === "publish" || busy === "unpublish"}
      className="nb-publish-dialog"
    >
      <header className="nb-modal-header">
        <h2 className="nb-modal-title">发布为网页</h2>
        <button type="button" className="nb-icon-btn" aria-label="关闭" onClick={props.onClose}>
          ×
        </button>
      </header>
      <p className="nb-publish-lead">
        {url === null
          ? `把「${title}」发布到同步服务器，拿到链接的人都能在浏览器里查看。`
          : `「${title}」已发布，拿到链接的人都能查看。`}
      </p>
      {url !== null && (
        <div className="nb-publish-address">
          <input
            className="nb-input"
            readOnly
            aria-label="网页地址"
            value={url}
            onFocus={(event) => event.currentTarget.select()}
          />
          <button
            type="button"
            className="nb-btn"
            onClick={() => void copy_text(url).then(setCopied)}
          >
            {copied ? "已复制" : "复制链接"}
          </button>
        </div>
      )}
      {error !== null && (
        <div className="nb-publish-error" role="alert">
          {error}
        </div>
      )}
      <footer className="nb-publish-actions">
        <button type="button" className="nb-link-btn" onClick={props.onOpenSyncSettings}>
          去设置同步
        </button>
        <span className="nb-publish-spacer" />
        {url !== null && (
          <button
            type="button"
            className="nb-btn nb-btn-danger"
            disabled={busy !== null}
            onClick={() => void run("unpublish")}
          >
            {busy === "unpublish" ? "正在取消…" : "取消发布"}
          </button>
        )}
        <button
          type="button"
          className="nb-btn nb-btn-primary"
          data-autofocus=""
          disabled={busy !== null}
          onClick={() => void run("publish")}
        >
          {busy === "publish" ? "正在发布…" : url === null ? "发布" : "更新发布"}
        </button>
      </footer>
    </Modal>
  );
}
