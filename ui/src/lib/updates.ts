// The update check's latest answer, shared by the about page's card and the notice after start.
import { invoke_command, is_desktop_shell } from "./bridge";

export interface UpdateCheckResult {
  currentVersion: string;
  latestVersion: string;
  hasUpdate: boolean;
  notes: string;
  publishedAt: string;
  releaseUrl: string;
  assetUrl: string;
  assetName: string;
  assetSize: number;
}

export const AUTO_CHECK_KEY = "quirlo.update.autoCheck";
export const SKIP_VERSION_KEY = "quirlo.update.skipVersion";

/** The latest release against this version; null when this build has no update feed. */
export async function check_for_update(): Promise<UpdateCheckResult | null> {
  if (!is_desktop_shell()) throw new Error("检查更新仅支持桌面客户端");
  return invoke_command<UpdateCheckResult | null>("check_for_update");
}

type Listener = (result: UpdateCheckResult) => void;
const listeners = new Set<Listener>();
let latest: UpdateCheckResult | null = null;

export function latest_update(): UpdateCheckResult | null {
  return latest;
}

export function share_update(result: UpdateCheckResult): void {
  latest = result;
  for (const listener of listeners) listener(result);
}

export function on_update(listener: Listener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function auto_check_on(): boolean {
  return localStorage.getItem(AUTO_CHECK_KEY) !== "0";
}

/** The notice shows a newer release unless the user chose to skip that version. */
export function worth_notice(result: UpdateCheckResult, skipped: string | null): boolean {
  return result.hasUpdate && result.latestVersion !== skipped;
}

export function size_in_mb(bytes: number): string {
  return `${(bytes / 1024 / 1024).toFixed(1)} MB`;
}
