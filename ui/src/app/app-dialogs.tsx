// The dialogs and layers over a main window: which of them is open, and the host that renders
// them (toast, palette, trash, settings, history, publishing, the update notice, the lock layer,
// and the dialogs other parts own).
import { useState, type ComponentProps, type ReactNode } from "react";
import type { Keymap } from "../lib/shortcuts/types";
import { lazy_part } from "../components/lazy-part";
import type { SettingsSection } from "../settings/settings-dialog";
import type { AppLock } from "./app-lock/use-app-lock";
import type { useKnowledge } from "./knowledge/use-knowledge";
import { HistoryPanel } from "./history/history-panel";
import { LocalConflictDialog } from "./local-conflict-dialog";
import { CommandPalette } from "./palette/command-palette";
import type { PaletteAction } from "./palette/palette-actions";
import { PublishDialog } from "./publish/publish-dialog";
import { TrashDialog } from "./sidebar/trash-dialog";
import type { AutoSync } from "./sync/use-auto-sync";
import { Toast, type ShowToast } from "./toast";
import { UpdateNotice } from "./update-notice";
import type { CustomFontsControl } from "./use-custom-fonts";
import type { LocalFiles } from "./use-local-files";
import type { PageOperations } from "./use-page-operations";
import type { PageSession } from "./use-page-session";
import type { Preferences } from "./use-preferences";
import type { ThemeControl } from "./use-theme";
import type { useWorkspaceFolders } from "./use-workspace-folders";
import type { WorkspaceLists } from "./workspace-lists/use-workspace-lists";
import { TodoCenter } from "./workspace-lists/todo-center";

const SettingsDialog = lazy_part(() =>
  import("../settings/settings-dialog").then((module) => module.SettingsDialog),
);

function ignore(): void {}

interface ShownPage {
  id: string;
  title: string;
}

/** Which of the window's own dialogs is open. */
export function useAppDialogs() {
  const [paletteOpen, setPaletteOpen] = useState(false);
  const [kbLiteral, setKbLiteral] = useState(false);
  const [trashOpen, setTrashOpen] = useState(false);
  const [settings, setSettings] = useState<SettingsSection | null>(null);
  const [historyPage, setHistoryPage] = useState<ShownPage | null>(null);
  const [publishPage, setPublishPage] = useState<ShownPage | null>(null);
  return {
    paletteOpen,
    setPaletteOpen,
    kbLiteral,
    setKbLiteral,
    trashOpen,
    setTrashOpen,
    settings,
    setSettings,
    historyPage,
    setHistoryPage,
    publishPage,
    setPublishPage,
  };
}

export type AppDialogState = ReturnType<typeof useAppDialogs>;

export interface AppDialogsProps {
  dialogs: AppDialogState;
  toastText: string | null;
  showToast: ShowToast;
  session: PageSession;
  local: LocalFiles;
  activePageId: string | null;
  operations: PageOperations;
  lists: WorkspaceLists;
  folders: ReturnType<typeof useWorkspaceFolders>;
  openPage: (pageId: string, blockId: string | null) => void;
  palette: { actions: PaletteAction[]; kbEnabled: boolean };
  /** What the settings dialog changes. */
  preferences: Preferences;
  theme: ThemeControl;
  customFonts: CustomFontsControl;
  keymap: Keymap;
  onKeymapChange: (next: Keymap) => void;
  flushBeforeChange: () => Promise<boolean>;
  onStorageChanged: ComponentProps<typeof SettingsDialog>["onStorageChanged"];
  knowledge: ReturnType<typeof useKnowledge>;
  appLock: AppLock;
  autoSync: AutoSync;
  updateNoticeActive: boolean;
  /** Dialogs other parts of the window own, in the order they are layered. */
  owned: {
    encryption: ReactNode;
    pictures: ReactNode;
    templates: ReactNode;
    clipper: ReactNode;
    importDialog: ReactNode;
    importOverlay: ReactNode;
  };
}

export function AppDialogs(props: AppDialogsProps) {
  const { dialogs, session, operations, lists, showToast, appLock, autoSync } = props;
  const { setSettings } = dialogs;
  const { prefs } = props.preferences;
  return (
    <>
      <Toast text={props.toastText} />
      {props.owned.encryption}
      <LocalConflictDialog resolution={props.local.conflict} />
      {props.owned.pictures}
      {dialogs.paletteOpen && (
        <CommandPalette
          actions={props.palette.actions}
          kbEnabled={props.palette.kbEnabled}
          kbLiteral={dialogs.kbLiteral}
          onKbLiteral={dialogs.setKbLiteral}
          folders={props.folders.folders}
          onOpenPage={props.openPage}
          onOpenFile={props.folders.tree.onOpenFile}
          onClose={() => dialogs.setPaletteOpen(false)}
        />
      )}
      {props.owned.templates}
      {props.owned.clipper}
      {props.owned.importDialog}
      {props.owned.importOverlay}
      {lists.todoOpen && <TodoCenter {...lists} onClose={() => lists.setTodoOpen(false)} />}
      {dialogs.trashOpen && (
        <TrashDialog
          trash={session.trash}
          onRestore={(id) => void operations.restore(id)}
          onDelete={(id) => void operations.delete_forever(id)}
          onEmpty={() => void operations.clear_trash()}
          onClose={() => dialogs.setTrashOpen(false)}
        />
      )}
      {dialogs.settings !== null && (
        <SettingsDialog
          section={dialogs.settings}
          keymap={props.keymap}
          onKeymapChange={props.onKeymapChange}
          flushBeforeChange={props.flushBeforeChange}
          onStorageChanged={props.onStorageChanged}
          showToast={(text) => showToast(text)}
          appearance={{
            prefs,
            theme: props.theme,
            fonts: props.customFonts,
            setFontStyle: props.preferences.set_font_style,
            setEditorText: props.preferences.set_editor_text,
            setAdaptiveWidth: props.preferences.set_adaptive_width,
            setShowStatusBar: props.preferences.set_show_status_bar,
          }}
          onClose={() => setSettings(null)}
          kb={props.knowledge.settings}
          appLock={appLock}
          editor={{
            preferences: prefs.editorPreferences,
            onChange: props.preferences.set_editor_prefs,
          }}
          onLockNow={() => {
            setSettings(null);
            appLock.lock_now();
          }}
          sync={{
            config: autoSync.config,
            onConfig: autoSync.setConfig,
            syncing: autoSync.syncing,
            syncNow: autoSync.syncNow,
            showToast,
          }}
        />
      )}
      {dialogs.historyPage !== null && (
        <HistoryPanel
          pageId={dialogs.historyPage.id}
          pageTitle={dialogs.historyPage.title}
          onClose={() => dialogs.setHistoryPage(null)}
          onRestored={(pageId) => {
            void session.refresh_lists().catch(ignore);
            if (pageId === props.activePageId) void session.open_page(pageId).catch(ignore);
          }}
          onNotify={(text) => showToast(text)}
        />
      )}
      {dialogs.publishPage !== null && (
        <PublishDialog
          pageId={dialogs.publishPage.id}
          title={dialogs.publishPage.title}
          flush={session.flush}
          onOpenSyncSettings={() => {
            dialogs.setPublishPage(null);
            setSettings("sync");
          }}
          onClose={() => dialogs.setPublishPage(null)}
        />
      )}
      <UpdateNotice active={props.updateNoticeActive} onDetails={() => setSettings("about")} />
      {appLock.layer}
    </>
  );
}
