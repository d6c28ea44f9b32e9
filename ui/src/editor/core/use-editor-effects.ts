// Effects of the editor that follow a render: placing the caret an edit asked for, and flashing a
// block the host wants to point at.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { place_caret } from "./caret";
import type { BlockModel } from "./use-block-model";

const HIGHLIGHT_MS = 2400;

/** Places the requested caret once the block's focus element exists; each request is used once. */
export function useCaretPlacement(
  model: BlockModel,
  focusTargets: { readonly current: ReadonlyMap<string, HTMLElement> },
): void {
  const used = useRef(0);
  const { caret, blocks } = model;
  useLayoutEffect(() => {
    if (caret === null || used.current === caret.nonce) return;
    const element = focusTargets.current.get(caret.target.id);
    if (element === undefined) {
      if (!blocks.some((block) => block.id === caret.target.id)) used.current = caret.nonce;
      return;
    }
    used.current = caret.nonce;
    place_caret(element, caret.target.placement);
  }, [caret, blocks, focusTargets]);
}

/** The block marked as highlighted: the given one, for a while after it was given. */
export function useHighlight(blockId: string | null): string | null {
  const [seen, setSeen] = useState(blockId);
  const [shown, setShown] = useState(blockId);
  if (seen !== blockId) {
    setSeen(blockId);
    setShown(blockId);
  }
  useEffect(() => {
    if (shown === null) return;
    document
      .querySelector(`.nb-editor-root [data-block-id="${CSS.escape(shown)}"]`)
      ?.scrollIntoView({ behavior: "smooth", block: "center" });
    const timer = setTimeout(() => setShown(null), HIGHLIGHT_MS);
    return () => clearTimeout(timer);
  }, [shown]);
  return shown;
}
