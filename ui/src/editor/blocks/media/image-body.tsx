// The image block: an upload and address panel while empty, then the figure with its widths, text
// recognition and caption.
import { useRef, useState, type DragEvent } from "react";
import { error_text, ERROR_TEXT_RULES } from "../../../lib/bridge";
import { useImageCopy } from "../../../lib/image-downloads";
import { ocr_image } from "../../../lib/commands/content";
import { convert_markdown_blocks } from "../../../lib/commands/local-files";
import { send_toast } from "../../../lib/window-events";
import type { BlockProps } from "../../../lib/types";
import { prop_text } from "../../model/block-text";
import { is_local_page_id, type BlockBodyProps } from "../../row-contract";
import { useFocusTarget } from "../focus-target";
import { AddressForm } from "./address-form";
import { image_address, image_source, is_local_image_path } from "./image-rules";
import { OcrPanel } from "./ocr-panel";

const WIDTHS = [
  ["small", "小 45%"],
  ["medium", "中 72%"],
  ["full", "宽 100%"],
] as const;

/**
 * A path typed into a local note's image is read through the note's own Markdown reader, which
 * resolves it against the note's folder; the block then shows the file and keeps the path.
 */
async function local_note_image(path: string, pageId: string): Promise<BlockProps> {
  try {
    const read = await convert_markdown_blocks(`![](<${path.replace(/[<>]/g, "")}>)`, null, pageId);
    const url = prop_text(read.blocks[0]?.props ?? {}, "url");
    if (url.startsWith("data:")) return { url, localSrc: path };
  } catch {
    // Shown as a missing local image below.
  }
  return { url: path };
}

interface EmptyPanelProps extends BlockBodyProps {
  address: string;
  onDone: (() => void) | null;
}

function EmptyPanel({ block, pageId, readOnly, callbacks, address, onDone }: EmptyPanelProps) {
  const chooser = useRef<HTMLInputElement>(null);
  const focusRef = useFocusTarget(block.id, callbacks.registerFocusTarget);
  const take_file = (file: File | undefined) => {
    if (file !== undefined && file.type.startsWith("image/")) {
      callbacks.onPasteImageFile(block.id, file, true);
    }
  };
  const on_drop = (event: DragEvent<HTMLDivElement>) => {
    if (readOnly || event.dataTransfer.files.length === 0) return;
    event.preventDefault();
    event.stopPropagation();
    take_file(event.dataTransfer.files[0]);
  };
  const submit = (typed: string) => {
    const url = image_address(typed);
    if (url === "") return;
    const width = prop_text(block.props, "imageWidth") || "full";
    const apply = (source: BlockProps) => {
      const next: BlockProps = { ...block.props, imageWidth: width };
      delete next.localSrc;
      callbacks.onPropsChange(block.id, { ...next, ...source });
      onDone?.();
    };
    if (is_local_image_path(url) && is_local_page_id(pageId)) {
      void local_note_image(url, pageId).then(apply);
    } else {
      apply({ url });
    }
  };
  return (
    <div
      className="nb-image-empty"
      onDragOver={(event) => {
        if (event.dataTransfer.types.includes("Files")) event.preventDefault();
      }}
      onDrop={on_drop}
    >
      <p className="nb-image-empty-hint">上传本地图片（离线可用）或粘贴图片 URL</p>
      <button
        type="button"
        disabled={readOnly}
        onClick={() => chooser.current?.click()}
        className="nb-image-choose"
      >
        选择本地图片
      </button>
      <input
        ref={chooser}
        type="file"
        accept="image/*"
        hidden
        onChange={(event) => {
          take_file(event.currentTarget.files?.[0]);
          event.currentTarget.value = "";
        }}
      />
      <AddressForm
        initial={/^data:/i.test(address) ? "" : address}
        placeholder="https://"
        submitLabel="嵌入图片"
        onCancel={onDone}
        onSubmit={submit}
        inputRef={focusRef}
        readOnly={readOnly}
      />
    </div>
  );
}

/** Runs text recognition; the answer extends the props the block had when it started. */
function useRecognition(block: BlockBodyProps["block"], onProps: (props: BlockProps) => void) {
  const [running, setRunning] = useState(false);
  const recognise = (src: string) => {
    const base = block.props;
    setRunning(true);
    ocr_image(src)
      .then(
        (text) => onProps({ ...base, ocrText: text }),
        (error: unknown) => send_toast(error_text(error, ERROR_TEXT_RULES.media)),
      )
      .finally(() => setRunning(false));
  };
  return [running, recognise] as const;
}

export function ImageBody(props: BlockBodyProps) {
  const { block, pageId, readOnly, callbacks } = props;
  const stored = prop_text(block.props, "url") || block.content;
  const copy = useImageCopy(stored);
  const source = image_source(copy ?? stored, pageId);
  const [changing, setChanging] = useState(false);
  const focusRef = useFocusTarget(block.id, callbacks.registerFocusTarget);
  const set_props = (next: BlockProps) => callbacks.onPropsChange(block.id, next);
  const [recognising, recognise] = useRecognition(block, set_props);

  if (source.kind === "none" || changing) {
    return (
      <div className="nb-editor-image-wrap">
        <EmptyPanel
          {...props}
          address={stored}
          onDone={source.kind === "none" ? null : () => setChanging(false)}
        />
      </div>
    );
  }

  const width = prop_text(block.props, "imageWidth") || "full";
  const caption = prop_text(block.props, "caption");
  const ocrText = prop_text(block.props, "ocrText");
  return (
    <div className="nb-editor-image-wrap">
      <figure ref={focusRef} tabIndex={-1} className="nb-editor-image" data-image-width={width}>
        {copy === null ? (
          <div className="nb-image-missing" role="img" aria-label="图片正在下载到本地…">
            <span>图片正在下载到本地…</span>
          </div>
        ) : source.kind === "web" ? (
          <img src={source.src} alt={caption || "文档图片"} loading="lazy" />
        ) : (
          <div className="nb-image-missing" role="img" aria-label="找不到本地图片">
            <span>找不到本地图片</span>
            <code data-i18n-skip>{source.path}</code>
          </div>
        )}
        {!readOnly && (
          <div className="nb-image-tools">
            {WIDTHS.map(([value, label]) => (
              <button
                key={value}
                type="button"
                className={value === width ? "is-active" : ""}
                onClick={() => set_props({ ...block.props, imageWidth: value })}
              >
                {label}
              </button>
            ))}
            {source.kind === "web" && (
              <button
                type="button"
                title="识别图片里的文字，识别结果可以复制，也能被搜索到"
                disabled={recognising}
                onClick={() => recognise(source.src)}
              >
                {recognising ? "识别中…" : "识别文字"}
              </button>
            )}
            <button type="button" onClick={() => setChanging(true)}>
              更换
            </button>
          </div>
        )}
      </figure>
      {ocrText !== "" && (
        <OcrPanel
          text={ocrText}
          readOnly={readOnly}
          onInsert={(markdown) => callbacks.onSmartMarkdownPaste(block.id, markdown)}
          onClear={() => {
            const next = { ...block.props };
            delete next.ocrText;
            set_props(next);
          }}
        />
      )}
      <input
        type="text"
        className="nb-image-caption"
        value={caption}
        placeholder="添加图片说明…"
        readOnly={readOnly}
        onChange={(event) => set_props({ ...block.props, caption: event.currentTarget.value })}
      />
    </div>
  );
}
