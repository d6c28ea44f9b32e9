// Find and replace in the text-file editor: the find bar's state, its matches in the text, the
// current match selected and marked on the coloured lines, and replacing one or all.
import { useCallback, useMemo, useState, type RefObject } from "react";
import type { ShowToast } from "../toast";
import type { ColouredLayer } from "./coloured-layer";
import { find_matches, replace_all, replacement_for, step_match } from "./find";
import type { FindState } from "./text-file-bars";
import { apply_result, count_lines } from "./text-area";

const CLOSED_FIND: FindState = {
  open: false,
  replaceShown: false,
  query: "",
  replacement: "",
  caseSensitive: false,
  regex: false,
  wholeWord: false,
};

export interface TextFindCaret {
  read_cursor: () => void;
  /** Keeps the cursor's line in view, in the middle of the box when `middle`. */
  reveal_cursor: (middle?: boolean) => void;
}

export function useTextFind(
  text: string,
  areaRef: RefObject<HTMLTextAreaElement | null>,
  layerRef: { readonly current: ColouredLayer | null },
  caret: TextFindCaret,
  showToast: ShowToast,
) {
  const [find, setFind] = useState<FindState>(CLOSED_FIND);
  const [findFocus, setFindFocus] = useState(0);
  const [current, setCurrent] = useState<number | null>(null);
  const { read_cursor, reveal_cursor } = caret;

  const findResult = useMemo(
    () => (find.open ? find_matches(text, find) : { matches: [], capped: false, invalid: false }),
    [text, find],
  );
  const matches = findResult.matches;

  const show_match = useCallback(
    (index: number | null) => {
      setCurrent(index);
      const area = areaRef.current;
      const match = index === null ? undefined : matches[index];
      if (area === null || match === undefined) {
        layerRef.current?.set_mark(null);
        return;
      }
      area.setSelectionRange(match.from, match.to);
      const lineStart = area.value.lastIndexOf("\n", match.from - 1) + 1;
      const line = count_lines(area.value.slice(0, lineStart)) - 1;
      layerRef.current?.set_mark({ line, from: match.from - lineStart, to: match.to - lineStart });
      reveal_cursor(true);
      read_cursor();
    },
    [areaRef, layerRef, matches, read_cursor, reveal_cursor],
  );

  const step = (forward: boolean) => {
    const area = areaRef.current;
    if (area === null) return;
    const here = current === null ? undefined : matches[current];
    const at = forward ? (here?.to ?? area.selectionEnd) : (here?.from ?? area.selectionStart);
    show_match(step_match(matches, at, forward));
  };

  const open_find = (replaceShown: boolean) => {
    const area = areaRef.current;
    const selected = area === null ? "" : area.value.slice(area.selectionStart, area.selectionEnd);
    const query = selected !== "" && !selected.includes("\n") ? selected : find.query;
    setFind((old) => ({
      ...old,
      open: true,
      replaceShown: replaceShown || old.replaceShown,
      query,
    }));
    setFindFocus((token) => token + 1);
  };

  /** Closes the bar, back in the text with the current match selected. */
  const close = () => {
    setFind((old) => ({ ...old, open: false }));
    layerRef.current?.set_mark(null);
    const area = areaRef.current;
    area?.focus();
    const match = current === null ? undefined : matches[current];
    if (area !== null && match !== undefined) area.setSelectionRange(match.from, match.to);
  };

  const change = (patch: Partial<FindState>) => {
    setFind((old) => ({ ...old, ...patch }));
    setCurrent(null);
    layerRef.current?.set_mark(null);
  };

  const replace_one = () => {
    const area = areaRef.current;
    const match = current === null ? undefined : matches[current];
    if (area === null) return;
    if (match === undefined) {
      step(true);
      return;
    }
    const insert = replacement_for(area.value, match, find, find.replacement);
    apply_result(area, {
      edit: { from: match.from, to: match.to, insert },
      start: match.from + insert.length,
      end: match.from + insert.length,
    });
  };

  const replace_every = () => {
    const area = areaRef.current;
    if (area === null || matches.length === 0) return;
    const next = replace_all(area.value, matches, find, find.replacement);
    apply_result(area, {
      edit: { from: 0, to: area.value.length, insert: next },
      start: 0,
      end: 0,
    });
    showToast(`已替换 ${matches.length} 处`);
  };

  return {
    find,
    findResult,
    findFocus,
    current,
    /** The text changed under the matches: none is current any more. */
    forget_current: () => setCurrent(null),
    step,
    open_find,
    close,
    change,
    replace_one,
    replace_every,
  };
}
