// A workspace the back end could not open at start: what is wrong and the ways on. Only the
// desktop back end has one; a browser store always opens.
import { invoke_command, is_desktop_shell } from "../bridge";
import type { RestoreNotice } from "../restore-notice";
import type { BackupInfo } from "../types";

export interface StartProblem {
  /** "damaged", "diskFull", "emptied" (a workspace was there, its file is empty or missing), "failed" */
  kind: string;
  file: string;
  detail: string;
  dataDir: string;
  /** Found in the open workspace after a command met the damage, not at start. */
  foundOpen?: boolean;
  /** The data folder last chosen on the page, not opened because another running Quirlo uses it. */
  folderInUse?: string | null;
  /** The newest backup that passes its check, offered for a damaged or emptied workspace. */
  backup: BackupInfo | null;
}

export const get_start_problem = async (): Promise<StartProblem | null> =>
  is_desktop_shell() ? invoke_command<StartProblem | null>("get_start_problem") : null;

/** After a restore that let the workspace open: what it left outside the workspace. */
export interface StartProblemRestored {
  restored: RestoreNotice;
}

/** Null once the workspace opens (with what a restore left when it was one); else what is still wrong. */
export const resolve_start_problem = (
  action: "restoreBackup" | "useFolder" | "quit",
  folder: string | null = null,
): Promise<StartProblem | StartProblemRestored | null> =>
  invoke_command<StartProblem | StartProblemRestored | null>("resolve_start_problem", {
    action,
    folder,
  });
