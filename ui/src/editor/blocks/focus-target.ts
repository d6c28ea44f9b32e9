import { useCallback } from "react";
import type { EditorRowCallbacks } from "../row-contract";

/** A ref callback that registers the element taking the caret for block `id`, stable across renders. */
export function useFocusTarget(
  id: string,
  register: EditorRowCallbacks["registerFocusTarget"],
): (element: HTMLElement | null) => void {
  return useCallback((element: HTMLElement | null) => register(id, element), [id, register]);
}
