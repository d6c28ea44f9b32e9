// The encoding of a Markdown file edited in place: named under its path with how it was settled,
// a warning while it is only a guess (saves wait for the user's word), and a menu that reads the
// file again in another encoding.
import { useState } from "react";
import type { LocalDocument } from "../lib/commands/local-files";
import { ENCODINGS } from "./text-file/text-file-bars";

const STATUS_TEXT = {
  detected: "自动识别",
  guessed: "猜测",
  chosen: "已选择",
} as const;

export const guessed_encoding_text = (encoding: string) =>
  `无法确定这个文件的编码，现在按 ${encoding} 猜测显示。文字正常请点「确认编码」，有乱码请在「编码」里换一种；确认前不会保存。`;
export const undecodable_encoding_text = (encoding: string) =>
  `文件里有按 ${encoding} 无法解码的字节（显示为 �），请在「编码」里换一种编码重新读取。`;

interface LocalEncodingBarProps {
  doc: LocalDocument;
  onChoose: (encoding: string) => void;
  onConfirm: () => void;
}

export function LocalEncodingBar({ doc, onChoose, onConfirm }: LocalEncodingBarProps) {
  const [open, setOpen] = useState(false);
  const encoding = doc.encoding;
  if (encoding === undefined) return null;
  const status = doc.encodingStatus ?? "detected";
  const guessed = status === "guessed";
  return (
    <div className={`nb-local-encoding ${guessed ? "is-guessed" : ""}`}>
      <div className="nb-local-encoding-anchor">
        <button
          type="button"
          className="nb-local-encoding-button"
          title="文件编码：点击换一种编码重新读取"
          aria-haspopup="menu"
          aria-expanded={open}
          onClick={() => setOpen(!open)}
        >
          {`编码 ${encoding}（${STATUS_TEXT[status]}）`}
        </button>
        {open && (
          <div className="nb-menu nb-local-encoding-menu" role="menu" aria-label="用此编码重新读取">
            <div className="nb-local-encoding-heading">用此编码重新读取</div>
            {ENCODINGS.map((name) => (
              <button
                type="button"
                role="menuitem"
                key={name}
                className={`nb-menu-item ${name === encoding ? "is-active" : ""}`}
                onClick={() => {
                  setOpen(false);
                  onChoose(name);
                }}
              >
                {name}
                {name === encoding ? " 当前" : ""}
              </button>
            ))}
          </div>
        )}
      </div>
      {guessed && (
        <>
          <span className="nb-local-encoding-warning" role="status">
            {guessed_encoding_text(encoding)}
          </span>
          <button type="button" className="nb-btn" onClick={onConfirm}>
            确认编码
          </button>
        </>
      )}
      {!guessed && doc.hadErrors === true && (
        <span className="nb-local-encoding-warning" role="status">
          {undecodable_encoding_text(encoding)}
        </span>
      )}
    </div>
  );
}
