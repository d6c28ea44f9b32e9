// The storage section's cards: the mode lines, the desktop-integration card, folders with "打开",
// the Markdown mirror and where pasted images go.
import { useEffect, useState } from "react";
import { is_desktop_shell } from "../lib/bridge";
import { pick_folder_dialog } from "../lib/commands/folders";
import {
  change_shell_integration,
  get_shell_integration_status,
  open_path_in_explorer,
  type ShellIntegrationStatus,
} from "../lib/commands/shell";
import { sync_all_pages_to_markdown, update_storage_config } from "../lib/commands/workspace";
import type { StorageInfo, UpdateStorageConfigInput } from "../lib/types";
import { message_of, type StorageContext } from "./section-context";

/** The folder a "浏览" button starts in: what the field holds, else the folder in use. */
export function browse_start(field: string, current: string): string | null {
  const typed = field.trim();
  if (typed !== "") return typed;
  return current === "" ? null : current;
}

/** Asks for a folder; outside the desktop shows `browserNote` and answers null. */
export async function choose_folder(
  context: StorageContext,
  start: string | null,
  title: string,
  browserNote: string,
): Promise<string | null> {
  if (!is_desktop_shell()) {
    context.setBanner({ kind: "success", text: browserNote });
    return null;
  }
  try {
    return await pick_folder_dialog(start, title);
  } catch (error) {
    context.setBanner({ kind: "error", text: message_of(error) });
    return null;
  }
}

export function open_folder(context: StorageContext, path: string) {
  if (!is_desktop_shell()) {
    context.setBanner({ kind: "success", text: `预览模式路径：${path}` });
    return;
  }
  open_path_in_explorer(path).catch((error: unknown) =>
    context.setBanner({ kind: "error", text: message_of(error) }),
  );
}

export function StorageModeLines({ storage }: { storage: StorageInfo }) {
  const defaultDir = storage.defaultDataDir || `${storage.exeDir}\\data`;
  return (
    <div className="nb-storage-card nb-storage-mode">
      <div className="nb-storage-actions">
        <span className="nb-storage-badge">
          {storage.isDefaultPortableDir === false
            ? "自定义数据目录模式"
            : "便携模式（绿色免安装同目录）"}
        </span>
        <span className="nb-storage-note">
          {storage.exeDirWritable === false
            ? "系统目录只读（已自动回退 AppData）"
            : "✓ 软件所在目录可读写"}
        </span>
      </div>
      <div className="nb-storage-note">默认存储在当前软件目录: {defaultDir}</div>
    </div>
  );
}

/** A folder or file of the workspace with its "打开" button. */
export function FolderLine(props: { context: StorageContext; label: string; path: string }) {
  return (
    <div className="nb-storage-folder">
      <div className="nb-storage-label">{props.label}</div>
      <div className="nb-storage-actions">
        <code className="nb-storage-path">{props.path}</code>
        <button
          type="button"
          className="nb-link-btn"
          aria-label={`打开${props.label}`}
          onClick={() => open_folder(props.context, props.path)}
        >
          打开
        </button>
      </div>
    </div>
  );
}

const SHELL_ACTIONS = [
  { name: "prompt_default_md_association", label: "设为默认打开 .md 程序" },
  { name: "register_shell_integration", label: "一键注册 / 修复右键菜单" },
  { name: "unregister_shell_integration", label: " 移除右键菜单与关联" },
] as const;

export function ShellIntegrationCard({ context }: { context: StorageContext }) {
  const [status, setStatus] = useState<ShellIntegrationStatus | null>(null);
  useEffect(() => {
    if (is_desktop_shell()) get_shell_integration_status().then(setStatus, () => {});
  }, []);
  if (status === null || !status.supported) return null;
  const change = (action: (typeof SHELL_ACTIONS)[number]) =>
    context.run(action.name, async () => {
      try {
        setStatus(await change_shell_integration(action.name));
      } catch (error) {
        context.setBanner({ kind: "error", text: message_of(error) });
        get_shell_integration_status().then(setStatus, () => {});
      }
    });
  return (
    <div className="nb-storage-card" data-testid="shell-integration">
      <div className="nb-storage-label">系统集成</div>
      <div className="nb-storage-note">
        {status.contextMenuRegistered ? "已注册到系统的打开方式" : "尚未注册到系统"}
        {" · "}
        {status.isDefaultMdHandler ? "已是 .md 文件的默认程序" : "不是 .md 文件的默认程序"}
      </div>
      <div className="nb-storage-actions">
        {SHELL_ACTIONS.map((action) => (
          <button
            key={action.name}
            type="button"
            className="nb-btn"
            disabled={context.busy !== null}
            onClick={() => void change(action)}
          >
            {action.label}
          </button>
        ))}
      </div>
    </div>
  );
}

/** Runs a storage change that keeps the data folder; the root is told of the new information. */
async function configure(
  context: StorageContext,
  input: UpdateStorageConfigInput,
  failure: string,
): Promise<StorageInfo | null> {
  try {
    const info = await update_storage_config(input);
    context.onStorageChanged(info, false);
    return info;
  } catch (error) {
    context.setBanner({ kind: "error", text: `${failure}${message_of(error)}` });
    return null;
  }
}

export function MirrorCard({
  context,
  storage,
}: {
  context: StorageContext;
  storage: StorageInfo;
}) {
  const [dir, setDir] = useState(storage.markdownSyncDir);
  const { busy } = context;
  const toggle = (on: boolean) =>
    context.run("mirror-switch", async () => {
      if ((await configure(context, { autoSyncMarkdown: on }, "更新同步开关失败：")) === null)
        return;
      context.setBanner({
        kind: "success",
        text: on ? "已开启页面实时同步保存为本地 .md 文件" : "已关闭实时 .md 磁盘镜像同步",
      });
    });
  const browse = async () => {
    const chosen = await choose_folder(
      context,
      browse_start(dir, storage.markdownSyncDir),
      "选择本地 Markdown 实时镜像输出文件夹",
      "当前为浏览器预览环境，可直接在输入框修改 Markdown 同步路径。",
    );
    if (chosen !== null) setDir(chosen);
  };
  const apply = () =>
    context.run("mirror-dir", async () => {
      const info = await configure(context, { markdownSyncDir: dir.trim() }, "更新同步目录失败：");
      if (info === null) return;
      setDir(info.markdownSyncDir);
      context.setBanner({
        kind: "success",
        text: `Markdown 实时同步目录已更新为：${info.markdownSyncDir}`,
      });
    });
  const syncAll = () =>
    context.run("sync-all-md", async () => {
      try {
        const count = await sync_all_pages_to_markdown();
        context.setBanner({
          kind: "success",
          text: `全量同步完成：已将 ${count} 篇页面导出镜像至 ${storage.markdownSyncDir || "pages/"}`,
        });
        context.showToast(`已全量同步 ${count} 篇 .md 到本地目录`);
      } catch (error) {
        context.setBanner({ kind: "error", text: `全量同步失败：${message_of(error)}` });
      }
    });
  return (
    <div className="nb-storage-card">
      <label className="nb-check">
        <input
          type="checkbox"
          role="switch"
          checked={storage.autoSyncMarkdown !== false}
          disabled={busy !== null}
          onChange={(event) => void toggle(event.target.checked)}
        />
        实时将页面同步保存为本地 .md 文件
      </label>
      <div className="nb-storage-actions">
        <input
          className="nb-input"
          aria-label="Markdown 镜像输出目录"
          placeholder="Markdown 镜像输出目录"
          value={dir}
          onChange={(event) => setDir(event.target.value)}
        />
        <button type="button" className="nb-btn" onClick={() => void browse()}>
          浏览...
        </button>
        <button
          type="button"
          className="nb-btn"
          disabled={busy !== null || dir.trim() === ""}
          onClick={() => void apply()}
        >
          应用目录
        </button>
      </div>
      <div className="nb-storage-actions">
        <button
          type="button"
          className="nb-btn nb-btn-primary"
          disabled={busy !== null}
          onClick={() => void syncAll()}
        >
          {busy === "sync-all-md" ? "正在同步..." : "立即全量同步 .md 到磁盘"}
        </button>
        <button
          type="button"
          className="nb-btn"
          onClick={() => open_folder(context, storage.markdownSyncDir)}
        >
          打开 .md 镜像目录
        </button>
      </div>
    </div>
  );
}

const IMAGE_MODES = [
  { mode: "assets", label: "保存到本地 assets 目录 ", tag: "推荐" },
  { mode: "base64", label: "内嵌 Base64 编码", tag: null },
] as const;

export function PastedImagesCard(props: {
  context: StorageContext;
  storage: StorageInfo;
  editorMode: string;
  setEditorMode: (mode: string) => void;
}) {
  const { context, storage } = props;
  const selected = storage.imageSaveMode || props.editorMode || "assets";
  const choose = (mode: string) =>
    context.run("image-mode", async () => {
      const info = await configure(context, { imageSaveMode: mode }, "更新图片策略失败：");
      if (info === null) return;
      props.setEditorMode(mode);
      context.setBanner({
        kind: "success",
        text:
          mode === "base64"
            ? "粘贴图片将以 Base64 内嵌于文档中"
            : `粘贴图片将自动保存至本地 ${info.assetsDir}`,
      });
    });
  return (
    <div className="nb-storage-card" role="radiogroup" aria-label="剪贴板粘贴图片存储方式">
      <div className="nb-storage-label">剪贴板粘贴图片存储方式 (Ctrl+V 截图)</div>
      {IMAGE_MODES.map((item) => (
        <label key={item.mode} className="nb-check">
          <input
            type="radio"
            name="nb-image-save-mode"
            checked={selected === item.mode}
            disabled={context.busy !== null}
            onChange={() => void choose(item.mode)}
          />
          {item.label}
          {item.tag !== null && <span className="nb-shortcut-mark">{item.tag}</span>}
        </label>
      ))}
    </div>
  );
}
