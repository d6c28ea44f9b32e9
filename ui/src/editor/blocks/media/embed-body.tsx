// A video or web page shown inside the page: played directly, or in a sandboxed frame that can
// never reach the application's own origin.
import { useState } from "react";
import { open_web_address } from "../../../lib/external-link";
import { prop_text } from "../../model/block-text";
import type { BlockBodyProps } from "../../row-contract";
import { useFocusTarget } from "../focus-target";
import { AddressForm } from "./address-form";
import { EMBED_ALLOW, EMBED_SANDBOX, resolve_embed_target, type EmbedTarget } from "./embed-target";

const resolve = (address: string) => resolve_embed_target(address, window.location.origin);

function EmbedFrame({ target, title }: { target: EmbedTarget; title: string }) {
  if (target.kind === "video") {
    return <video className="nb-embed-video" src={target.src} controls preload="metadata" />;
  }
  return (
    <iframe
      className="nb-embed-frame"
      src={target.src}
      title={title}
      sandbox={EMBED_SANDBOX}
      allow={EMBED_ALLOW}
      allowFullScreen
      loading="lazy"
    />
  );
}

export function EmbedBody({ block, readOnly, callbacks }: BlockBodyProps) {
  const url = prop_text(block.props, "url");
  const target = resolve(url);
  const [editing, setEditing] = useState(false);
  const focusRef = useFocusTarget(block.id, callbacks.registerFocusTarget);

  if (target === null || editing) {
    return (
      <div className="nb-editor-embed-panel">
        <p>嵌入 YouTube、Bilibili、Vimeo、直链 MP4 视频或在线网页</p>
        <AddressForm
          initial={url}
          placeholder="粘贴 YouTube / Bilibili / MP4 / 网页地址…"
          submitLabel="嵌入内容"
          onCancel={url.trim() === "" ? null : () => setEditing(false)}
          onSubmit={(address) => {
            const chosen = resolve(address);
            if (chosen === null) return;
            callbacks.onPropsChange(block.id, {
              ...block.props,
              url: address,
              embedProvider: chosen.provider,
            });
            setEditing(false);
          }}
          inputRef={focusRef}
          readOnly={readOnly}
        />
      </div>
    );
  }

  const provider = prop_text(block.props, "embedProvider") || target.provider;
  const caption = prop_text(block.props, "caption");
  const web = /^https?:/i.test(url.trim());
  return (
    <div className="nb-editor-embed">
      <div className="nb-embed-bar">
        <span className="nb-embed-badge">{provider}</span>
        {!readOnly && (
          <button type="button" onClick={() => setEditing(true)}>
            更换链接
          </button>
        )}
        {web && (
          <button type="button" onClick={() => void open_web_address(url)}>
            打开原链接
          </button>
        )}
      </div>
      <div ref={focusRef} tabIndex={-1} className="nb-embed-stage">
        <EmbedFrame target={target} title={caption || provider} />
      </div>
      <input
        type="text"
        className="nb-embed-caption"
        value={caption}
        placeholder="添加视频或网页说明…"
        readOnly={readOnly}
        onChange={(event) =>
          callbacks.onPropsChange(block.id, { ...block.props, caption: event.currentTarget.value })
        }
      />
    </div>
  );
}
