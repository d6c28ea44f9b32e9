// Shown below an empty paragraph after a single web address was pasted into it: keep the link,
// turn the block into a bookmark card, or clip the page.
import { useEffect } from "react";
import { useLatest } from "../../components/use-latest";
import { send_window_event } from "../../lib/window-events";
import "./inline.css";

export const URL_OFFER_MS = 8000;

interface UrlOfferProps {
  url: string;
  onTurnIntoBookmark: (url: string) => void;
  /** The bar is gone: used, dismissed or timed out. */
  onDismiss: () => void;
}

export function UrlOffer({ url, onTurnIntoBookmark, onDismiss }: UrlOfferProps) {
  const dismiss = useLatest(onDismiss);
  useEffect(() => {
    const timer = setTimeout(() => dismiss.current(), URL_OFFER_MS);
    return () => clearTimeout(timer);
  }, [url, dismiss]);

  const use = (act: () => void) => () => {
    act();
    onDismiss();
  };
  return (
    <div className="nb-url-offer" contentEditable={false}>
      <button
        type="button"
        className="nb-btn nb-btn-secondary"
        onClick={use(() => onTurnIntoBookmark(url))}
      >
        转为书签卡片
      </button>
      <button
        type="button"
        className="nb-btn nb-btn-secondary"
        onClick={use(() => send_window_event("quirlo:clip", url))}
      >
        剪藏为新页面
      </button>
      <button type="button" className="nb-btn" aria-label="保持为链接" onClick={onDismiss}>
        ×
      </button>
    </div>
  );
}
