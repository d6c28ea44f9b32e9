// Reordering blocks by dragging the gutter handle onto another row.
import { useRef, useState, type DragEvent } from "react";
import { drop_block } from "../model/block-list";
import type { BlockModel } from "./use-block-model";
import type { DropSide } from "./block-row";

export interface DropIndicator {
  blockId: string;
  side: DropSide;
}

function side_of(event: DragEvent): DropSide {
  const box = event.currentTarget.getBoundingClientRect();
  return event.clientY < box.top + box.height / 2 ? "top" : "bottom";
}

export function useDragDrop(model: BlockModel, closeMenus: () => void) {
  const dragged = useRef<string | null>(null);
  const [draggingId, setDraggingId] = useState<string | null>(null);
  const [indicator, setIndicator] = useState<DropIndicator | null>(null);

  const clear = () => {
    dragged.current = null;
    setDraggingId(null);
    setIndicator(null);
  };

  return {
    draggingId,
    indicator,
    handlers: {
      onDragStartBlock: (id: string, event: DragEvent) => {
        closeMenus();
        dragged.current = id;
        setDraggingId(id);
        event.dataTransfer.effectAllowed = "move";
        event.dataTransfer.setData("text/plain", id);
      },
      onDragOverBlock: (id: string, event: DragEvent) => {
        if (dragged.current === null || dragged.current === id) {
          setIndicator(null);
          return;
        }
        event.preventDefault();
        event.dataTransfer.dropEffect = "move";
        const side = side_of(event);
        setIndicator((current) =>
          current?.blockId === id && current.side === side ? current : { blockId: id, side },
        );
      },
      onDropOnBlock: (id: string, event: DragEvent) => {
        const source = dragged.current ?? event.dataTransfer.getData("text/plain");
        const next = drop_block(model.current_blocks(), source, id, side_of(event) === "bottom");
        clear();
        // Anything else dropped (text, files) keeps the browser's own handling.
        if (next === null) return;
        event.preventDefault();
        model.commit(next);
      },
      onDragEndBlock: () => clear(),
    },
  };
}
