// The divider and the split pane beside the main area. The width ratio of the main side is kept
// in browser storage.
import type { Page, SaveBlockItem } from "../../lib/types";
import type { ShowToast } from "../toast";
import type { PendingWork } from "../use-page-session";
import { store_ratio, type SplitState } from "../use-tabs";
import type { EditorPreferences } from "../../editor/model/preferences";
import { SplitPane } from "./split-pane";

interface SplitAreaProps {
  split: SplitState;
  ratio: number;
  mainPageId: string | null;
  pages: Page[];
  editorPreferences: EditorPreferences;
  showToast: ShowToast;
  setRatio: (ratio: number) => void;
  setSplit: (next: SplitState) => void;
  openInMain: (pageId: string) => Promise<unknown>;
  flush: () => Promise<void>;
  onPagesChanged: () => void;
  registerFlush: (name: string, work: PendingWork | null) => void;
  saveBlocks: (pageId: string, items: SaveBlockItem[]) => Promise<unknown>;
}

export function SplitArea(props: SplitAreaProps) {
  const { split, setSplit } = props;
  if (!split.open) return null;
  return (
    <>
      <div
        className="nb-split-divider"
        role="separator"
        aria-orientation="vertical"
        aria-label="拖动调整左右宽度"
        onDoubleClick={() => {
          props.setRatio(0.5);
          store_ratio(0.5);
        }}
        onPointerDown={(event) => {
          const body = event.currentTarget.parentElement?.getBoundingClientRect();
          if (body === undefined) return;
          event.currentTarget.setPointerCapture(event.pointerId);
          const ratio_at = (x: number) =>
            Math.min(0.75, Math.max(0.25, (x - body.left) / body.width));
          const move = (moveEvent: PointerEvent) => props.setRatio(ratio_at(moveEvent.clientX));
          const up = (upEvent: PointerEvent) => {
            window.removeEventListener("pointermove", move);
            window.removeEventListener("pointerup", up);
            store_ratio(ratio_at(upEvent.clientX));
          };
          window.addEventListener("pointermove", move);
          window.addEventListener("pointerup", up);
        }}
      />
      <div
        className="nb-split-pane-wrap"
        style={{ width: `${((1 - props.ratio) * 100).toFixed(1)}%` }}
      >
        <SplitPane
          key={split.pageId ?? ""}
          pageId={split.pageId}
          mainPageId={props.mainPageId}
          pages={props.pages}
          editorPreferences={props.editorPreferences}
          showToast={props.showToast}
          onChangePage={(pageId) => setSplit({ open: true, pageId })}
          onOpenInMain={(pageId) => {
            setSplit({ open: false, pageId: null });
            void props.openInMain(pageId);
          }}
          onSwap={() => {
            const paneId = split.pageId;
            const mainId = props.mainPageId;
            if (paneId === null || mainId === null) return;
            void props.flush().then(() => {
              setSplit({ open: true, pageId: mainId });
              return props.openInMain(paneId);
            });
          }}
          onClose={() => setSplit({ open: false, pageId: null })}
          onPagesChanged={props.onPagesChanged}
          registerFlush={props.registerFlush}
          saveBlocks={props.saveBlocks}
        />
      </div>
    </>
  );
}
