// "导入与导出": files and folders, workspace archives and pasted Markdown go in here (each import
// ends with the summary figures), and the shown page goes out in any export format.
import { useRef, useState, type DragEvent, type ReactNode } from "react";
import { Modal } from "../../components/modal";
import { error_text, is_desktop_window } from "../../lib/bridge";
import { pick_folder_dialog } from "../../lib/commands/folders";
import {
  import_local_paths,
  import_markdown_tree,
  import_vorpen_zip_bytes,
  type ImportResult,
  type MarkdownTreeEntry,
} from "../../lib/commands/import";
import { file_to_base64 } from "../../lib/file-data";
import type { Page } from "../../lib/types";
import {
  build_import_material,
  picked_from_drop,
  picked_from_input,
  ready_file_lines,
} from "./tree-entries";
import { ExportTab, type ExportTabProps } from "./export-tab";
import "./import-export.css";

export type ImportExportMode = "import" | "vorpen-zip" | "paste" | "export";

export interface PastedMarkdown {
  title: string;
  markdown: string;
  parentId: string | null;
}

interface ImportExportDialogProps {
  mode: ImportExportMode;
  pages: readonly Page[];
  /** The open document page, preselected as the target. */
  currentPageId: string | null;
  onClose: () => void;
  onImported: (result: ImportResult) => void;
  onPaste: (pasted: PastedMarkdown) => Promise<void>;
  exporting: Omit<ExportTabProps, "onClose"> & {
    /** Choosing the export tab without a target loads the current page's export data. */
    onChooseTab: () => void;
  };
}

const TABS: { id: ImportExportMode; label: string }[] = [
  { id: "import", label: " 文件 / 文件夹批量导入" },
  { id: "vorpen-zip", label: " Vorpen .zip 导出包迁移" },
  { id: "paste", label: " 粘贴 Markdown" },
  { id: "export", label: " 导出当前页面" },
];

const FIGURES: { key: keyof ImportResult; label: string }[] = [
  { key: "importedPages", label: "导入页面数" },
  { key: "importedDatabases", label: "多维数据库" },
  { key: "importedBlocks", label: "解析内容块" },
  { key: "resolvedLinks", label: "自动还原双链" },
];

const NO_ENTRIES = "未在所选内容中找到可导入的 .md / .markdown / .txt / .csv 文件";

function TargetChooser(props: {
  pages: readonly Page[];
  value: string;
  onChange: (value: string) => void;
}) {
  const documents = props.pages.filter((page) => page.pageType !== "database");
  return (
    <label className="nb-import-target">
      导入目标位置：
      <select value={props.value} onChange={(event) => props.onChange(event.target.value)}>
        <option value="">工作区顶层目录</option>
        {documents.map((page) => (
          <option key={page.id} value={page.id} data-i18n-skip="">
            {/\p{Extended_Pictographic}/u.test(page.icon) ? page.icon : "📄"}{" "}
            {page.title || "无标题"}
          </option>
        ))}
      </select>
    </label>
  );
}

function DropZone(props: {
  title: string;
  line?: string;
  onDrop: (event: DragEvent) => void;
  children: ReactNode;
}) {
  const [over, setOver] = useState(false);
  return (
    <div
      className={`nb-import-drop ${over ? "is-dragging" : ""}`}
      onDragOver={(event) => {
        event.preventDefault();
        setOver(true);
      }}
      onDragLeave={() => setOver(false)}
      onDrop={(event) => {
        event.preventDefault();
        event.stopPropagation();
        setOver(false);
        props.onDrop(event);
      }}
    >
      <strong>{props.title}</strong>
      {props.line !== undefined && <p>{props.line}</p>}
      <div className="nb-import-drop-actions">{props.children}</div>
    </div>
  );
}

export function ImportExportDialog(props: ImportExportDialogProps) {
  const [tab, setTab] = useState<ImportExportMode>(props.mode);
  const [target, setTarget] = useState(props.currentPageId ?? "");
  const [error, setError] = useState<string | null>(null);
  const [summary, setSummary] = useState<ImportResult | null>(null);
  const [busy, setBusy] = useState(false);
  const [entries, setEntries] = useState<MarkdownTreeEntry[]>([]);
  const [warnings, setWarnings] = useState<string[]>([]);
  const [archive, setArchive] = useState<File | null>(null);
  const [title, setTitle] = useState("");
  const [markdown, setMarkdown] = useState("");
  const filesInput = useRef<HTMLInputElement>(null);
  const folderInput = useRef<HTMLInputElement>(null);
  const zipInput = useRef<HTMLInputElement>(null);
  const mdInput = useRef<HTMLInputElement>(null);
  const parentId = target === "" ? null : target;

  const switch_tab = (next: ImportExportMode) => {
    setTab(next);
    setError(null);
    setSummary(null);
    if (next === "export" && props.exporting.target === null) props.exporting.onChooseTab();
  };

  const run = async (work: () => Promise<ImportResult>, after: () => void) => {
    setBusy(true);
    setError(null);
    try {
      const result = await work();
      setSummary(result);
      after();
      props.onImported(result);
    } catch (failure) {
      setError(error_text(failure));
    } finally {
      setBusy(false);
    }
  };

  // A handler the page runs without waiting: a file that cannot be read or a dialog that fails
  // is told here, never left as a rejection nobody takes.
  const told = (work: Promise<void>) => {
    work.catch((failure: unknown) => setError(error_text(failure)));
  };

  const take_files = async (files: FileList | null) => {
    if (files === null) return;
    const material = await build_import_material(picked_from_input(files));
    if (material.entries.length === 0) setError(NO_ENTRIES);
    else {
      setError(null);
      setEntries(material.entries);
      setWarnings(material.warnings);
    }
  };

  // WebKitGTK offers only single files to a directory input: the window asks the shell for the
  // folder and the back end reads it whole, sub-folders and images included.
  const choose_folder = async () => {
    if (!is_desktop_window()) {
      folderInput.current?.click();
      return;
    }
    const folder = await pick_folder_dialog(null, "选择 Markdown 文件夹");
    if (folder !== null)
      await run(
        () => import_local_paths([folder], parentId),
        () => {},
      );
  };

  const drop_files = async (event: DragEvent) => {
    const picked = await picked_from_drop(event.dataTransfer.items);
    const material = await build_import_material(picked);
    if (material.entries.length > 0) {
      setError(null);
      setEntries(material.entries);
      setWarnings(material.warnings);
    } else if (material.archives[0] !== undefined) {
      setArchive(material.archives[0].file as File);
      switch_tab("vorpen-zip");
    } else setError("请拖入 .md、.csv 文件或包含 Markdown 的文件夹");
  };

  const drop_archive = (event: DragEvent) => {
    const file = [...event.dataTransfer.files].find((f) => f.name.toLowerCase().endsWith(".zip"));
    if (file === undefined) setError("请拖入 Vorpen 官方导出的 .zip 压缩包文件");
    else {
      setError(null);
      setArchive(file);
    }
  };

  const read_markdown_file = async (files: FileList | null) => {
    const file = files?.[0];
    if (file === undefined) return;
    setMarkdown(await file.text());
    if (title.trim() === "") setTitle(file.name.replace(/\.(md|markdown|txt)$/i, ""));
  };

  const create_pasted = async () => {
    setBusy(true);
    setError(null);
    try {
      await props.onPaste({ title: title.trim() || "导入的 Markdown 页面", markdown, parentId });
      setTitle("");
      setMarkdown("");
      props.onClose();
    } catch (failure) {
      setError(error_text(failure));
    } finally {
      setBusy(false);
    }
  };

  const chooser = <TargetChooser pages={props.pages} value={target} onChange={setTarget} />;
  return (
    <Modal
      label="导入与导出"
      onClose={props.onClose}
      closeDisabled={busy}
      className="nb-modal nb-import-dialog"
    >
      <header className="nb-import-head">
        <h2>导入与导出</h2>
        <button type="button" className="nb-btn" aria-label="关闭" onClick={props.onClose}>
          ×
        </button>
      </header>
      <div className="nb-import-tabs" role="tablist">
        {TABS.map((item) => (
          <button
            key={item.id}
            type="button"
            role="tab"
            aria-selected={tab === item.id}
            className={`nb-import-tab ${tab === item.id ? "is-active" : ""}`}
            onClick={() => switch_tab(item.id)}
          >
            {item.label}
          </button>
        ))}
      </div>
      {error !== null && <div className="nb-import-error">{error}</div>}
      {tab === "import" && (
        <section>
          {chooser}
          <DropZone
            title="将 .md / .csv 文件或整个文件夹直接拖放到此处"
            line="自动保留多级子目录层级、内嵌相对路径图片、将 CSV 转换为多维数据库，并还原文档间的双向链接"
            onDrop={(event) => told(drop_files(event))}
          >
            <button type="button" className="nb-btn" onClick={() => filesInput.current?.click()}>
              选择 .md/.csv 文件 (支持多选)
            </button>
            <button type="button" className="nb-btn" onClick={() => told(choose_folder())}>
              选择整个 Markdown 文件夹 (保留目录树)
            </button>
          </DropZone>
          <input
            ref={filesInput}
            type="file"
            multiple
            hidden
            accept=".md,.markdown,.txt,.csv"
            data-testid="import-files-input"
            onChange={(event) => told(take_files(event.target.files))}
          />
          <input
            ref={folderInput}
            type="file"
            hidden
            {...{ webkitdirectory: "" }}
            onChange={(event) => told(take_files(event.target.files))}
          />
          {entries.length > 0 && (
            <div className="nb-import-list">
              <div className="nb-import-list-head">
                {`已就绪文件：${entries.length} 个`}
                <button type="button" className="nb-btn" onClick={() => setEntries([])}>
                  清空已选
                </button>
              </div>
              <ul>
                {ready_file_lines(entries).map((line) => (
                  <li key={line}>{line}</li>
                ))}
              </ul>
            </div>
          )}
          <button
            type="button"
            className="nb-btn nb-btn-primary"
            disabled={busy || entries.length === 0}
            onClick={() =>
              void run(
                async () => ({ ...(await import_markdown_tree(entries, parentId)), warnings }),
                () => setEntries([]),
              )
            }
          >
            {busy ? "正在批量构建目录树..." : `立即导入 (${entries.length})`}
          </button>
        </section>
      )}
      {tab === "vorpen-zip" && (
        <section>
          {chooser}
          <DropZone
            title="一键迁移 Vorpen 官方导出的 Markdown & CSV (.zip) 压缩包"
            line="支持 Vorpen「Export all workspace content」双层嵌套 .zip、自动剥离 32 位哈希后缀、合并同名父子目录、还原 CSV 数据库与相对路径双链"
            onDrop={drop_archive}
          >
            <button type="button" className="nb-btn" onClick={() => zipInput.current?.click()}>
              选择 Vorpen 官方导出 .zip 包
            </button>
          </DropZone>
          <input
            ref={zipInput}
            type="file"
            hidden
            accept=".zip"
            data-testid="import-zip-input"
            onChange={(event) => setArchive(event.target.files?.[0] ?? null)}
          />
          {archive !== null && (
            <div className="nb-import-list-head">
              📦 {archive.name} ({(archive.size / 1024).toFixed(1)} KB)
              <button type="button" className="nb-btn" onClick={() => setArchive(null)}>
                移除
              </button>
            </div>
          )}
          <button
            type="button"
            className="nb-btn nb-btn-primary"
            disabled={busy || archive === null}
            onClick={() =>
              archive !== null &&
              void run(
                async () => import_vorpen_zip_bytes(await file_to_base64(archive), parentId),
                () => setArchive(null),
              )
            }
          >
            {busy ? "正在解压并迁移知识库..." : "开始迁移 Vorpen 导出包"}
          </button>
        </section>
      )}
      {tab === "paste" && (
        <section className="nb-import-paste">
          <input
            className="nb-import-title"
            placeholder="页面标题（留空将自动提取首个 # 标题）"
            value={title}
            onChange={(event) => setTitle(event.target.value)}
          />
          <button type="button" className="nb-btn" onClick={() => mdInput.current?.click()}>
            读取单个 .md
          </button>
          <input
            ref={mdInput}
            type="file"
            hidden
            accept=".md,.markdown,.txt"
            onChange={(event) => told(read_markdown_file(event.target.files))}
          />
          {chooser}
          <textarea
            className="nb-import-markdown"
            value={markdown}
            placeholder={
              "# 示例标题\n\n支持：标题、待办 - [ ]、列表、引用、代码块、公式 $$、图片 ![](url) 与表格"
            }
            onChange={(event) => setMarkdown(event.target.value)}
          />
          <div className="nb-import-actions">
            <button type="button" className="nb-btn" onClick={props.onClose}>
              取消
            </button>
            <button
              type="button"
              className="nb-btn nb-btn-primary"
              disabled={busy || (title.trim() === "" && markdown.trim() === "")}
              onClick={() => void create_pasted()}
            >
              {busy ? "正在解析导入..." : "创建页面"}
            </button>
          </div>
        </section>
      )}
      {tab === "export" && <ExportTab {...props.exporting} onClose={props.onClose} />}
      {summary !== null && (
        <div className="nb-import-summary">
          <p>✓ 迁移完成！所有层级目录、多维数据库与页面双链已写入本地存储</p>
          <dl>
            {FIGURES.map((figure) => (
              <div key={figure.key}>
                <dt>{figure.label}</dt>
                <dd>{String(summary[figure.key])}</dd>
              </div>
            ))}
          </dl>
          {(summary.warnings ?? []).map((warning) => (
            <p key={warning} className="nb-import-warning">
              {warning}
            </p>
          ))}
        </div>
      )}
    </Modal>
  );
}
