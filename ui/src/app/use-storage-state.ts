// The storage and knowledge-base status shown by the window, and what follows a change of the
// storage settings (a new data directory closes what belonged to the old one).
import { useCallback, useState } from "react";
import { kb_get_status } from "../lib/commands/shell";
import { get_storage_info } from "../lib/commands/workspace";
import type { KbStatus, StorageInfo } from "../lib/types";
import type { PageSession } from "./use-page-session";
import type { Preferences } from "./use-preferences";
import type { ThemeControl } from "./use-theme";

function ignore(): void {}

interface StorageContext {
  session: PageSession;
  theme: ThemeControl;
  setPrefs: Preferences["setPrefs"];
  closeLocalFile: () => void;
}

export function useStorageState({ session, theme, setPrefs, closeLocalFile }: StorageContext) {
  const [storage, setStorage] = useState<StorageInfo | null>(null);
  const [kbStatus, setKbStatus] = useState<KbStatus | null>(null);

  const refreshStorage = useCallback(() => {
    get_storage_info().then(setStorage, ignore);
  }, []);

  const on_storage_changed = useCallback(
    (info: StorageInfo, directoryChanged: boolean) => {
      setStorage(info);
      setPrefs((current) => ({
        ...current,
        editorPreferences: { ...current.editorPreferences, imageSaveMode: info.imageSaveMode },
      }));
      theme.reload_styles();
      kb_get_status().then(setKbStatus, ignore);
      if (!directoryChanged) return;
      closeLocalFile();
      const previous = session.detailRef.current?.page.id ?? null;
      void session.refresh_lists().then(({ pages: listed }) => {
        const target = listed.find((page) => page.id === previous) ?? listed[0];
        if (target === undefined) session.show_detail(null);
        else session.open_page(target.id).catch(() => session.show_detail(null));
      }, ignore);
    },
    [session, theme, setPrefs, closeLocalFile],
  );

  return { storage, setStorage, kbStatus, setKbStatus, refreshStorage, on_storage_changed };
}
