// The text recognised in an image: folded open or closed, copied, inserted below as paragraphs or
// cleared.
import { useState } from "react";
import { useTimedFlag } from "../../../components/use-timed-flag";
import { copy_text } from "../../../lib/clipboard";
import { recognised_text_as_markdown } from "./image-rules";

interface OcrPanelProps {
  text: string;
  readOnly: boolean;
  onInsert: (markdown: string) => void;
  onClear: () => void;
}

export function OcrPanel({ text, readOnly, onInsert, onClear }: OcrPanelProps) {
  const [open, setOpen] = useState(true);
  const [copied, showCopied] = useTimedFlag(1200);
  return (
    <div className={`nb-image-ocr ${open ? "is-open" : ""}`}>
      <button
        type="button"
        className="nb-image-ocr-toggle"
        aria-expanded={open}
        onClick={() => setOpen((shown) => !shown)}
      >
        图片中的文字
      </button>
      {open && (
        <>
          <pre className="nb-image-ocr-text" data-i18n-skip>
            {text}
          </pre>
          <div className="nb-image-ocr-actions">
            <button
              type="button"
              onClick={() =>
                void copy_text(text).then((done) => {
                  if (done) showCopied();
                })
              }
            >
              {copied ? "已复制" : "复制"}
            </button>
            {!readOnly && (
              <>
                <button
                  type="button"
                  title="把文字插入到图片下方"
                  onClick={() => onInsert(recognised_text_as_markdown(text))}
                >
                  插入为正文
                </button>
                <button type="button" onClick={onClear}>
                  清除识别结果
                </button>
              </>
            )}
          </div>
        </>
      )}
    </div>
  );
}
