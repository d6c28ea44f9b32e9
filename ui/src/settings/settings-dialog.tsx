// "偏好设置中心": storage, knowledge base, themes and style plugins, shortcuts, appearance and backups.
import { lazy, Suspense, useEffect, useState } from "react";
import { Modal } from "../components/modal";
import { get_storage_info, list_backups } from "../lib/commands/workspace";
import type { Keymap } from "../lib/shortcuts/types";
import type { BackupInfo, KbStatus, StorageInfo } from "../lib/types";
import { AppearanceSection } from "./appearance-section";
import { ShortcutsSection } from "./shortcuts-section";
import { PrivacySection } from "./privacy-section";
import { AiSection } from "./ai-section";
import { QuickSection } from "./quick-section";
import "./settings-sections.css";
import { EditorSection } from "./editor-section";
import { FeedbackSection } from "./feedback-section";
import { AboutSection } from "./about-section";
import type { EditorPreferences } from "../editor/model/preferences";
import type { AppLock } from "../app/app-lock/use-app-lock";
import { BackupSection, StorageSection } from "./storage-sections";
import type { AppearanceContext, Banner, SectionTools, StorageContext } from "./section-context";
import { ThemesSection } from "./themes-section";
import { SyncSection, type SyncSectionProps } from "./sync-section";

const KbSettingsPanel = lazy(() => import("../app/knowledge/settings-panel"));

export const SETTINGS_SECTIONS = [
  { id: "storage", label: "存储与路径" },
  { id: "sync", label: "同步" },
  { id: "kb", label: "本地知识库" },
  { id: "themes", label: "主题与样式插件" },
  { id: "shortcuts", label: "快捷键配置" },
  { id: "quick", label: "快速记录与托盘" },
  { id: "ai", label: "AI 写作助手" },
  { id: "editor", label: "编辑器与排版模式" },
  { id: "appearance", label: "外观与排版" },
  { id: "backup", label: "备份与数据安全" },
  { id: "privacy", label: "隐私与安全" },
  { id: "feedback", label: "意见反馈" },
  { id: "about", label: "关于软件" },
] as const;

export type SettingsSection = (typeof SETTINGS_SECTIONS)[number]["id"];

interface SettingsDialogProps {
  section: SettingsSection;
  keymap: Keymap;
  onKeymapChange: (keymap: Keymap) => void;
  flushBeforeChange: () => Promise<boolean>;
  onStorageChanged: (info: StorageInfo, directoryChanged: boolean) => void;
  showToast: (text: string) => void;
  appearance: AppearanceContext;
  onClose: () => void;
  kb: {
    status: KbStatus | null;
    onStatusChange: (status: KbStatus) => void;
    onOpenIndexFolder: (path: string) => void;
  };
  appLock: AppLock;
  editor: { preferences: EditorPreferences; onChange: (patch: Partial<EditorPreferences>) => void };
  onLockNow: () => void;
  sync: SyncSectionProps;
}

export function SettingsDialog(props: SettingsDialogProps) {
  const [section, setSection] = useState<SettingsSection>(props.section);
  const [storage, setStorage] = useState<StorageInfo | null>(null);
  const [backups, setBackups] = useState<BackupInfo[]>([]);
  const [banner, setBanner] = useState<Banner | null>(null);
  const [busy, setBusy] = useState<string | null>(null);

  useEffect(() => {
    get_storage_info().then(setStorage, () => {});
    list_backups().then(setBackups, () => {});
  }, []);

  const { setPreview } = props.appearance.theme;
  // Closing the dialog ends any theme preview.
  useEffect(() => () => setPreview(null), [setPreview]);

  const context: StorageContext = {
    storage,
    backups,
    busy,
    setBanner,
    setBackups,
    run: async (key, action) => {
      if (busy !== null) return;
      setBusy(key);
      setBanner(null);
      try {
        await action();
      } finally {
        setBusy(null);
      }
    },
    flushBeforeChange: props.flushBeforeChange,
    onStorageChanged: (info, directoryChanged) => {
      setStorage(info);
      props.onStorageChanged(info, directoryChanged);
    },
    showToast: props.showToast,
    editorImageMode: props.editor.preferences.imageSaveMode,
    setEditorImageMode: (imageSaveMode) => props.editor.onChange({ imageSaveMode }),
  };

  const tools: SectionTools = {
    busy,
    run: context.run,
    setBanner,
    showToast: props.showToast,
  };

  return (
    <Modal
      label="偏好设置中心"
      onClose={props.onClose}
      closeDisabled={busy !== null}
      className="nb-settings"
      shortcut="app.settings"
    >
      <nav className="nb-settings-nav" aria-label="工作区与引擎">
        <div className="nb-settings-title">
          偏好设置中心 <span className="nb-settings-version">v0.8.32</span>
        </div>
        {SETTINGS_SECTIONS.map((entry) => (
          <button
            key={entry.id}
            type="button"
            className={`nb-settings-nav-item ${section === entry.id ? "is-active" : ""}`}
            aria-current={section === entry.id ? "page" : undefined}
            onClick={() => {
              setSection(entry.id);
              setBanner(null);
            }}
          >
            {entry.label}
          </button>
        ))}
      </nav>
      <div className="nb-settings-content">
        <button
          type="button"
          className="nb-icon-btn nb-settings-close"
          title="关闭设置 (Esc)"
          aria-label="关闭设置 (Esc)"
          onClick={props.onClose}
        >
          ×
        </button>
        {banner !== null && (
          <div
            className={`nb-settings-banner is-${banner.kind}`}
            role={banner.kind === "error" ? "alert" : "status"}
          >
            {banner.text}
            {banner.more?.map((line) => (
              <div key={line}>{line}</div>
            ))}
          </div>
        )}
        {section === "storage" && <StorageSection context={context} />}
        {section === "sync" && <SyncSection {...props.sync} />}
        {section === "kb" && (
          <Suspense fallback={<div className="nb-settings-loading">正在加载本地知识库设置…</div>}>
            <KbSettingsPanel {...props.kb} onNotify={props.showToast} onBanner={setBanner} />
          </Suspense>
        )}
        {section === "shortcuts" && (
          <ShortcutsSection
            keymap={props.keymap}
            onChange={props.onKeymapChange}
            showToast={props.showToast}
          />
        )}
        {section === "backup" && <BackupSection context={context} />}
        {section === "quick" && <QuickSection showToast={props.showToast} />}
        {section === "ai" && <AiSection showToast={props.showToast} />}
        {section === "editor" && <EditorSection {...props.editor} />}
        {section === "feedback" && <FeedbackSection showToast={props.showToast} />}
        {section === "about" && <AboutSection storage={storage} showToast={props.showToast} />}
        {section === "privacy" && (
          <PrivacySection
            lock={props.appLock}
            showToast={props.showToast}
            onLockNow={props.onLockNow}
          />
        )}
        {section === "themes" && <ThemesSection theme={props.appearance.theme} tools={tools} />}
        {section === "appearance" && <AppearanceSection context={props.appearance} tools={tools} />}
      </div>
    </Modal>
  );
}
