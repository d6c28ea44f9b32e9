// The top bar of a main window with its page menu: what the open page or file is, the view and
// writing modes, and the page's actions.
import type { AppDialogState } from "./app-dialogs";
import type { EncryptionMenu } from "./encryption/use-page-encryption";
import type { ExportFormatId } from "./import-export/export-formats";
import type { KnowledgeToggle } from "./knowledge/use-knowledge";
import type { NoteLock } from "./page-lock/use-note-lock";
import { PLATFORM } from "./platform";
import type { TextFile } from "./text-file/use-text-file";
import type { LocalFileMenu } from "./topbar/page-menu";
import { Topbar } from "./topbar/topbar";
import type { LocalFiles } from "./use-local-files";
import type { PageOperations } from "./use-page-operations";
import type { PageSession } from "./use-page-session";
import type { Preferences } from "./use-preferences";
import type { ThemeControl } from "./use-theme";

function ignore(): void {}

export interface WindowTopbarProps {
  session: PageSession;
  text: TextFile;
  local: LocalFiles;
  preferences: Preferences;
  saving: boolean;
  theme: ThemeControl;
  customFontName: string | null;
  encryptionMenu: EncryptionMenu;
  noteLock: NoteLock;
  localFileMenu: LocalFileMenu;
  operations: PageOperations;
  dialogs: AppDialogState;
  onSaveAsTemplate: () => void;
  exportOpen: (format: ExportFormatId) => unknown;
  onMoreExports: () => void;
  onExpandSidebar: () => void;
  knowledge: KnowledgeToggle | null;
  open: (id: string) => unknown;
}

export function WindowTopbar(props: WindowTopbarProps) {
  const { session, text, local, preferences, theme, noteLock, operations, dialogs, saving } = props;
  const { detail } = session;
  const { prefs } = preferences;
  const activePageId = detail?.page.id ?? null;
  return (
    <Topbar
      detail={detail}
      localFile={
        text.doc !== null
          ? { name: text.doc.fileName, path: text.doc.filePath, text: true }
          : local.doc === null
            ? null
            : { name: local.doc.fileName, path: local.doc.filePath }
      }
      sidebarCollapsed={prefs.sidebarCollapsed}
      saving={saving}
      viewMode={prefs.editorPreferences.viewMode}
      showOutline={prefs.editorPreferences.showOutline}
      windowControls={PLATFORM.windowControls}
      theme={theme}
      menu={{
        focusMode: prefs.editorPreferences.focusMode,
        typewriterMode: prefs.editorPreferences.typewriterMode,
        zenMode: preferences.zen,
        fontStyle: prefs.fontStyle,
        adaptiveWidth: prefs.adaptiveWidth,
        onToggleFocus: preferences.toggle_focus,
        onToggleTypewriter: preferences.toggle_typewriter,
        onToggleZen: preferences.toggle_zen,
        onFontStyle: preferences.set_font_style,
        customFontName: props.customFontName,
        onOpenFontSettings: () => dialogs.setSettings("appearance"),
        onAdaptiveWidth: preferences.set_adaptive_width,
        encryption: props.encryptionMenu,
        noteLocked: activePageId !== null && noteLock.is_locked(activePageId),
        onToggleNoteLock: () => activePageId !== null && noteLock.toggle(activePageId),
        localFile: local.doc === null ? null : props.localFileMenu,
        onDuplicate: () => activePageId !== null && void operations.duplicate(activePageId),
        onPublish: () =>
          detail !== null &&
          dialogs.setPublishPage({ id: detail.page.id, title: detail.page.title }),
        onNewWindow: () => void operations.open_in_new_window(activePageId),
        onSaveAsTemplate: props.onSaveAsTemplate,
        onOpenHistory: () => {
          if (detail === null) return;
          const shown = { id: detail.page.id, title: detail.page.title };
          void session.flush().then(() => dialogs.setHistoryPage(shown), ignore);
        },
        onTrash: () => activePageId !== null && void operations.move_to_trash(activePageId),
        onExport: text.doc === null ? (format) => void props.exportOpen(format) : null,
        onMoreExports: props.onMoreExports,
      }}
      onOpenThemes={() => dialogs.setSettings("themes")}
      onExpandSidebar={props.onExpandSidebar}
      onOpenPage={(id) => void props.open(id)}
      onViewMode={preferences.set_view_mode}
      onToggleOutline={preferences.toggle_outline}
      onSearch={() => dialogs.setPaletteOpen(true)}
      onToggleFavourite={() => detail !== null && void operations.toggle_favourite(detail.page)}
      knowledge={props.knowledge}
    />
  );
}
