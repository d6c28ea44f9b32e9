// The knowledge base in the main window: the related panel beside the editor (loaded on first
// use), its topbar toggle and the copying of wiki links.
import { lazy, Suspense, useCallback, useMemo } from "react";
import type { LocalDocument } from "../../lib/commands/local-files";
import { open_path_in_explorer } from "../../lib/commands/shell";
import type { KbStatus, PageDetail } from "../../lib/types";
import type { ShowToast } from "../toast";
import { kb_set_config, message_of } from "./kb-commands";
import { related_context } from "./related-context";

const KbRelatedPanel = lazy(() => import("./related-panel"));

interface KnowledgeInput {
  status: KbStatus | null;
  setStatus: (status: KbStatus) => void;
  detail: PageDetail | null;
  localDoc: LocalDocument | null;
  zen: boolean;
  showToast: ShowToast;
  openSettings: () => void;
  openPage: (pageId: string, blockId: string | null) => void;
  openFile: (path: string) => void;
}

export interface KnowledgeToggle {
  shown: boolean;
  onToggle: () => void;
}

async function copy_wiki_link(title: string, showToast: ShowToast) {
  const link = `[[${title}]]`;
  if (typeof navigator === "undefined" || navigator.clipboard === undefined) {
    showToast(`双链语法：${link}`);
    return;
  }
  try {
    await navigator.clipboard.writeText(link);
    showToast(`已复制双链 ${link}`);
  } catch {
    showToast(`请手动复制：${link}`);
  }
}

export function useKnowledge(input: KnowledgeInput) {
  const { status, setStatus, showToast } = input;
  const enabled = status?.enabled === true;
  const panelSetting = status?.showRelatedPanel !== false;

  const toggle_panel = useCallback(() => {
    kb_set_config({ showRelatedPanel: !panelSetting }).then(setStatus, (error: unknown) =>
      showToast(`切换关联知识面板失败：${message_of(error)}`),
    );
  }, [panelSetting, setStatus, showToast]);

  const context = useMemo(
    () => (enabled ? related_context(input.detail, input.localDoc) : null),
    [enabled, input.detail, input.localDoc],
  );

  const shown = enabled && panelSetting && !input.zen;
  const panel = shown ? (
    <Suspense fallback={null}>
      <KbRelatedPanel
        context={context}
        sourceCount={status?.sourceCount ?? 0}
        entityCount={status?.entityCount ?? 0}
        onOpenPage={input.openPage}
        onOpenFile={input.openFile}
        onCopyWikiLink={(title) => void copy_wiki_link(title, showToast)}
        onOpenSettings={input.openSettings}
        onClose={toggle_panel}
      />
    </Suspense>
  ) : null;

  const toggle: KnowledgeToggle | null = enabled
    ? { shown: panelSetting, onToggle: toggle_panel }
    : null;
  const settings = {
    status,
    onStatusChange: setStatus,
    onOpenIndexFolder: (path: string) => void open_path_in_explorer(path).catch(() => {}),
  };
  return { panel, toggle, settings };
}
