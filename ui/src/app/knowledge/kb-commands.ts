// The knowledge-base commands the related panel and the settings section call.
import { invoke_command } from "../../lib/bridge";
import type { KbStatus } from "../../lib/types";
import type { KbHit } from "../palette/knowledge";

export interface KbEntityInfo {
  name: string;
  entityType: string;
  docFreq: number;
}

export interface KbRelatedResult {
  contextEntities: KbEntityInfo[];
  hits: KbHit[];
  elapsedMs: number;
}

/** What the related panel looks for: the open page or file with its text. */
export interface KbRelatedContext {
  sourceKind: "workspace_page" | "mounted_file";
  refId: string;
  title: string;
  contentText: string;
}

export const kb_set_enabled = (enabled: boolean, purgeIndex = false) =>
  invoke_command<KbStatus>("kb_set_enabled", { enabled, purgeIndex });
export const kb_purge_index = () => invoke_command<KbStatus>("kb_purge_index");
export const kb_set_config = (config: { includeFolders?: boolean; showRelatedPanel?: boolean }) =>
  invoke_command<KbStatus>("kb_set_config", config);
export const kb_rebuild_index = (forceFull: boolean) =>
  invoke_command<KbStatus>("kb_rebuild_index", { forceFull });
export const kb_related_for_context = (context: KbRelatedContext, limit = 8) =>
  invoke_command<KbRelatedResult>("kb_related_for_context", { ...context, limit });
export const kb_entity_events = (entityName: string, limit = 30) =>
  invoke_command<KbHit[]>("kb_entity_events", { entityName, limit });

export function message_of(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}
