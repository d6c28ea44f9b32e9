// `AutoSyncLoop` for the application root: the loop lives as long as the root.
import { useCallback, useEffect, useRef, useState } from "react";
import { is_desktop_shell } from "../../lib/bridge";
import { get_sync_config, run_sync, type SyncConfig } from "../../lib/commands/sync";
import { AutoSyncLoop } from "./auto-sync-loop";

interface AutoSyncOptions {
  ready: boolean;
  saving: boolean;
  flush: () => Promise<unknown>;
  refreshAfterChanges: () => void;
  showToast: (text: string) => void;
}

export interface AutoSync {
  config: SyncConfig | null;
  setConfig: (config: SyncConfig) => void;
  syncing: boolean;
  syncNow: () => Promise<void>;
}

export function useAutoSync(options: AutoSyncOptions): AutoSync {
  const [state, setState] = useState<{ config: SyncConfig | null; syncing: boolean }>({
    config: null,
    syncing: false,
  });
  const [loop] = useState(
    () =>
      new AutoSyncLoop({
        readConfig: get_sync_config,
        runSync: run_sync,
        flush: () => Promise.resolve(),
        refreshAfterChanges: () => {},
        showToast: () => {},
        onChange: (config, syncing) => setState({ config, syncing }),
      }),
  );
  const { flush, refreshAfterChanges, showToast } = options;
  useEffect(
    () => loop.set_root({ flush, refreshAfterChanges, showToast }),
    [loop, flush, refreshAfterChanges, showToast],
  );
  useEffect(() => () => loop.dispose(), [loop]);
  // The sync settings are read once the window's start is over, after the start-up password.
  const started = useRef(false);
  useEffect(() => {
    if (!options.ready || started.current) return;
    started.current = true;
    if (is_desktop_shell()) loop.start();
  }, [loop, options.ready]);
  useEffect(() => loop.set_ready(options.ready), [loop, options.ready]);
  useEffect(() => loop.set_saving(options.saving), [loop, options.saving]);
  const setConfig = useCallback((config: SyncConfig) => loop.set_config(config), [loop]);
  const syncNow = useCallback(() => loop.sync_now(), [loop]);
  return { ...state, setConfig, syncNow };
}
