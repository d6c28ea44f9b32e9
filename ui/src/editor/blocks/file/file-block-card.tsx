// An attachment: a chooser while the block is empty, then a card that opens or reveals the file.
import { useEffect, useRef, useState, type ChangeEvent, type KeyboardEvent } from "react";
import { PageIcon } from "../../../components/page-icon";
import { error_text, ERROR_TEXT_RULES, is_desktop_shell } from "../../../lib/bridge";
import {
  attach_file_bytes,
  attachment_exists,
  open_attachment,
  reveal_attachment,
} from "../../../lib/commands/content";
import { file_to_base64 } from "../../../lib/file-data";
import type { BlockProps } from "../../../lib/types";
import { prop_text } from "../../model/block-text";
import type { BlockBodyProps } from "../../row-contract";
import { useFocusTarget } from "../focus-target";
import { file_kind, file_meta_line, type FileKind } from "./file-rules";

/** Larger files are not read into the page: their base64 text alone would take gigabytes. */
export const MAX_ATTACHMENT_BYTES = 209_715_200;

const KIND_ICONS: Readonly<Record<FileKind, string>> = {
  document: "lucide:FileText",
  sheet: "lucide:FileSpreadsheet",
  slides: "lucide:Presentation",
  archive: "lucide:FileArchive",
  audio: "lucide:FileMusic",
  video: "lucide:FileVideoCamera",
  other: "lucide:File",
};

const failure = (error: unknown) => error_text(error, ERROR_TEXT_RULES.media);

async function attach(file: File, props: BlockProps): Promise<BlockProps> {
  const answer = await attach_file_bytes(file.name, await file_to_base64(file));
  return {
    ...props,
    filePath: answer.relPath,
    fileName: answer.fileName || file.name,
    fileSize: answer.size ?? file.size,
    mimeType: answer.mime || file.type,
  };
}

function FileChooser({ block, readOnly, callbacks }: BlockBodyProps) {
  const input = useRef<HTMLInputElement>(null);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState("");
  const focusRef = useFocusTarget(block.id, callbacks.registerFocusTarget);

  const on_chosen = async (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.currentTarget.files?.[0];
    event.currentTarget.value = "";
    if (file === undefined) return;
    if (file.size > MAX_ATTACHMENT_BYTES) {
      setError(`「${file.name}」超过 200 MB，无法作为附件`);
      return;
    }
    setSaving(true);
    setError("");
    try {
      callbacks.onPropsChange(block.id, await attach(file, block.props));
    } catch (reason) {
      setError(failure(reason));
    } finally {
      setSaving(false);
    }
  };

  return (
    <div className="nb-file-block is-empty">
      <p className="nb-file-block-hint">
        添加附件：PDF、Word、表格、压缩包等任意文件，也可以直接把文件拖进窗口
      </p>
      <button
        ref={focusRef}
        type="button"
        className="nb-file-block-choose"
        disabled={readOnly || saving}
        onClick={() => input.current?.click()}
      >
        {saving ? "正在保存…" : "选择文件…"}
      </button>
      <input ref={input} type="file" hidden onChange={(event) => void on_chosen(event)} />
      {error !== "" && <p className="nb-file-block-error">{error}</p>}
    </div>
  );
}

/**
 * False once the back end says the attachment's file is absent: sync carries pages only, so a
 * page from another device can name a file that stayed there. True until then.
 */
function useFilePresent(relPath: string): boolean {
  const [absent, setAbsent] = useState<string | null>(null);
  useEffect(() => {
    if (relPath === "") return;
    let current = true;
    attachment_exists(relPath).then(
      (exists) => {
        if (current) setAbsent(exists ? null : relPath);
      },
      // A path the back end refuses is reported when the card is opened.
      () => undefined,
    );
    return () => {
      current = false;
    };
  }, [relPath]);
  return absent !== relPath;
}

export function FileBlockCard(props: BlockBodyProps) {
  const { block, callbacks } = props;
  const fileName = prop_text(block.props, "fileName");
  const filePath = prop_text(block.props, "filePath");
  const [error, setError] = useState("");
  const focusRef = useFocusTarget(block.id, callbacks.registerFocusTarget);
  const present = useFilePresent(is_desktop_shell() && fileName !== "" ? filePath : "");
  if (fileName === "") return <FileChooser {...props} />;

  const openable = is_desktop_shell() && filePath !== "" && present;
  const run = (action: (relPath: string) => Promise<null>) => {
    setError("");
    action(filePath).catch((reason: unknown) => setError(failure(reason)));
  };
  const on_key = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== "Enter" || event.target !== event.currentTarget) return;
    event.preventDefault();
    run(open_attachment);
  };

  return (
    <div className="nb-file-block">
      <div
        ref={focusRef}
        className={present ? "nb-file-card" : "nb-file-card is-missing"}
        tabIndex={0}
        role={openable ? "button" : undefined}
        title={openable ? "双击用系统程序打开" : undefined}
        onDoubleClick={openable ? () => run(open_attachment) : undefined}
        onKeyDown={openable ? on_key : undefined}
      >
        <PageIcon icon={KIND_ICONS[file_kind(fileName)]} size={26} className="nb-file-card-icon" />
        <div className="nb-file-card-text">
          <div className="nb-file-card-name" data-i18n-skip>
            {fileName}
          </div>
          {present ? (
            <div className="nb-file-card-meta">
              {file_meta_line(fileName, block.props.fileSize)}
            </div>
          ) : (
            <div className="nb-file-card-meta" role="status">
              找不到附件文件：可能已被移动或删除，或是在另一台设备上添加的（附件不会同步）
            </div>
          )}
        </div>
        {openable && (
          <div className="nb-file-card-actions" onDoubleClick={(event) => event.stopPropagation()}>
            <button type="button" onClick={() => run(open_attachment)}>
              用系统程序打开
            </button>
            <button type="button" onClick={() => run(reveal_attachment)}>
              在文件夹中显示
            </button>
          </div>
        )}
      </div>
      {error !== "" && <p className="nb-file-block-error">{error}</p>}
    </div>
  );
}
