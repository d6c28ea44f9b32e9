// What the settings dialog hands its sections: the banner over them, one action at a time under
// a key, the storage state and the window's appearance.
import type { FontStyle, WindowPreferences } from "../app/preferences";
import type { CustomFontsControl } from "../app/use-custom-fonts";
import type { ThemeControl } from "../app/use-theme";
import type { BackupInfo, StorageInfo } from "../lib/types";

export interface Banner {
  kind: "success" | "error";
  text: string;
  /** Further sentences, one a line. */
  more?: string[];
}

/** What the appearance and theme sections change in the window. */
export interface AppearanceContext {
  prefs: WindowPreferences;
  theme: ThemeControl;
  fonts: CustomFontsControl;
  setFontStyle: (style: FontStyle) => void;
  setEditorText: (size: number, lineHeight: number) => void;
  setAdaptiveWidth: (on: boolean) => void;
  setShowStatusBar: (on: boolean) => void;
}

export interface SectionTools {
  busy: string | null;
  run: (key: string, action: () => Promise<void>) => Promise<void>;
  setBanner: (banner: Banner | null) => void;
  showToast: (text: string) => void;
}

export interface StorageContext {
  storage: StorageInfo | null;
  backups: BackupInfo[];
  busy: string | null;
  setBanner: (banner: Banner | null) => void;
  setBackups: (backups: BackupInfo[]) => void;
  /** Runs one action at a time under its key. */
  run: (key: string, action: () => Promise<void>) => Promise<void>;
  /** Writes pending saves; false when something could not be stored. */
  flushBeforeChange: () => Promise<boolean>;
  onStorageChanged: (info: StorageInfo, directoryChanged: boolean) => void;
  showToast: (text: string) => void;
  /** The editor's pasted-image preference, kept beside the storage setting. */
  editorImageMode: string;
  setEditorImageMode: (mode: string) => void;
}

export function message_of(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}
