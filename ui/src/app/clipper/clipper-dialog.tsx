// "剪藏网页": one address in, a new page out. While a clip runs nothing closes the dialog.
import { useEffect, useRef, useState } from "react";
import { Modal } from "../../components/modal";
import { clip_address } from "./extract";

const FOCUS_DELAY_MS = 30;

interface ClipperDialogProps {
  initialUrl: string;
  onClose: () => void;
  /** Answers an error text, or null when the page was made. */
  onClip: (url: string) => Promise<string | null>;
}

export function ClipperDialog({ initialUrl, onClose, onClip }: ClipperDialogProps) {
  const [url, setUrl] = useState(initialUrl);
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const fieldRef = useRef<HTMLInputElement>(null);

  useEffect(() => {
    const timer = setTimeout(() => fieldRef.current?.focus(), FOCUS_DELAY_MS);
    return () => clearTimeout(timer);
  }, []);

  const clip = async () => {
    if (url.trim() === "" || running) return;
    setRunning(true);
    setError(null);
    const failure = await onClip(clip_address(url));
    setRunning(false);
    if (failure === null) onClose();
    else setError(failure);
  };

  return (
    <Modal label="剪藏网页" onClose={onClose} closeDisabled={running} className="nb-clipper">
      <header className="nb-modal-header">
        <h2 className="nb-modal-title">剪藏网页</h2>
        <button
          type="button"
          className="nb-icon-btn"
          aria-label="关闭"
          disabled={running}
          onClick={onClose}
        >
          ×
        </button>
      </header>
      <p className="nb-clipper-text">
        粘贴文章网址，自动去掉广告和导航，只保留正文、图片和原文链接，存成一个新页面。图片会下载到本地。
      </p>
      <form
        className="nb-clipper-form"
        onSubmit={(event) => {
          event.preventDefault();
          void clip();
        }}
      >
        <input
          ref={fieldRef}
          className="nb-input"
          aria-label="网页地址"
          placeholder="https://"
          value={url}
          readOnly={running}
          onChange={(event) => setUrl(event.target.value)}
        />
        <button
          type="submit"
          className="nb-btn nb-btn-primary"
          disabled={url.trim() === "" || running}
        >
          {running ? <span className="nb-spinner-label">正在剪藏…</span> : "剪藏"}
        </button>
      </form>
      {error !== null && (
        <p className="nb-clipper-error" role="alert">
          {error}
        </p>
      )}
      <p className="nb-clipper-tip">
        需要登录才能看的网页抓不到正文，可以在浏览器里全选复制，再粘贴到页面里。
      </p>
    </Modal>
  );
}
