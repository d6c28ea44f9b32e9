// The page editor's find and replace: state, shortcuts, highlights, moving between matches and
// replacing. The editor mounts `bar` above its main column.
import { useEffect, useMemo, useRef, useState, type RefObject } from "react";
import { useLatest } from "../../components/use-latest";
import { binding_matches } from "../../lib/shortcuts/combination";
import type { Keymap } from "../../lib/shortcuts/types";
import type { Block } from "../../lib/types";
import { FindBar } from "./find-bar";
import { match_range, scroll_to_match, select_match, type UnitLookup } from "./find-dom";
import {
  current_match_index,
  find_matches,
  search_units,
  step_match_index,
  type FindMatch,
} from "./find-matches";
import { replace_matches_in_blocks, replace_text_ranges } from "./replace-matches";
import { text_highlights } from "./text-highlights";

export interface FindOptions {
  pageId: string;
  blocks: readonly Block[];
  /** The Markdown text while the source or split view is shown, else null. */
  sourceText: string | null;
  editorKey: string;
  rootRef: RefObject<HTMLElement | null>;
  sourceTextareaRef: RefObject<HTMLTextAreaElement | null>;
  focusElement: (blockId: string) => HTMLElement | null;
  keymap: Keymap;
  /** Whether the find chords also work with focus on the page body (false in the split pane). */
  globalFindShortcut: boolean;
  onCommitBlocks: (blocks: Block[]) => void;
  onSourceChange: (text: string) => void;
}

const PREFILL_LIMIT = 200;

function prefill_text(text: string): string | null {
  return text !== "" && !/[\r\n]/.test(text) && text.length <= PREFILL_LIMIT ? text : null;
}

/** The selected text inside the editor that can become the query, or null. */
function selected_query(root: HTMLElement): string | null {
  const selection = window.getSelection();
  if (selection !== null && selection.rangeCount > 0 && !selection.isCollapsed) {
    if (root.contains(selection.anchorNode) && root.contains(selection.focusNode)) {
      return prefill_text(selection.toString());
    }
  }
  const active = document.activeElement;
  if (active instanceof HTMLTextAreaElement && root.contains(active)) {
    return prefill_text(active.value.slice(active.selectionStart, active.selectionEnd));
  }
  return null;
}

function is_locked(root: HTMLElement | null): boolean {
  return root?.closest(".nb-page-locked") != null;
}

export function useFind(options: FindOptions) {
  const [open, setOpen] = useState(false);
  const [showReplace, setShowReplace] = useState(false);
  const [focusRequest, setFocusRequest] = useState(0);
  const [navigation, setNavigation] = useState(0);
  const [query, setQuery] = useState("");
  const [replacement, setReplacement] = useState("");
  const [caseSensitive, setCaseSensitive] = useState(false);
  const [storedIndex, setStoredIndex] = useState(0);
  const [replacedCount, setReplacedCount] = useState<number | null>(null);
  const [locked, setLocked] = useState(false);
  const previousFocus = useRef<HTMLElement | null>(null);

  const { blocks, sourceText, editorKey } = options;
  const units = useMemo(
    () => (open ? search_units(blocks, sourceText) : []),
    [open, blocks, sourceText],
  );
  const matches = useMemo(
    () => find_matches(units, query, caseSensitive),
    [units, query, caseSensitive],
  );
  const current = current_match_index(storedIndex, matches.length);

  // A new page closes the bar and starts from its first match again.
  const [shownPage, setShownPage] = useState(options.pageId);
  if (shownPage !== options.pageId) {
    setShownPage(options.pageId);
    setOpen(false);
    setStoredIndex(0);
  }

  const lookup = (): UnitLookup => ({
    root: options.rootRef.current,
    sourceTextarea: options.sourceTextareaRef.current,
    focusElement: options.focusElement,
  });
  const move = () => setNavigation((count) => count + 1);

  const open_bar = (withReplace: boolean) => {
    const root = options.rootRef.current;
    if (root === null) return;
    const prefill = selected_query(root);
    if (prefill !== null && prefill !== query) {
      setQuery(prefill);
      setStoredIndex(0);
    }
    const active = document.activeElement;
    if (active instanceof HTMLElement && root.contains(active) && !active.closest(".nb-find-bar")) {
      previousFocus.current = active;
    }
    setLocked(is_locked(root));
    setReplacedCount(null);
    setOpen(true);
    if (withReplace) setShowReplace(true);
    setFocusRequest((count) => count + 1);
    move();
  };

  const close_bar = () => {
    setOpen(false);
    const match: FindMatch | undefined = current === null ? undefined : matches[current];
    if (match !== undefined && select_match(units, match, lookup())) return;
    const remembered = previousFocus.current;
    if (remembered?.isConnected === true) {
      remembered.focus();
      return;
    }
    const fallback =
      options.rootRef.current?.querySelector<HTMLElement>('[contenteditable="true"]') ??
      options.sourceTextareaRef.current;
    fallback?.focus();
  };

  const latest = useLatest({ options, open, units, matches, current, lookup, open_bar, close_bar });

  // The find chords are caught on the window before anything else sees them.
  useEffect(() => {
    const on_key = (event: KeyboardEvent) => {
      const { options: now } = latest.current;
      const root = now.rootRef.current;
      if (root === null || event.isComposing) return;
      const target = event.target instanceof Node ? event.target : null;
      if (event.key === "Escape" && target === document.body && latest.current.open) {
        latest.current.close_bar();
        return;
      }
      const find = binding_matches(event, now.keymap["editor.find"]);
      const replace = !find && binding_matches(event, now.keymap["editor.replace"]);
      if (!find && !replace) return;
      const fromBody = target === null || target === document.body;
      if (!(target !== null && root.contains(target)) && !(now.globalFindShortcut && fromBody)) {
        return;
      }
      if (document.querySelector('[aria-modal="true"]') !== null) return;
      event.preventDefault();
      event.stopPropagation();
      latest.current.open_bar(replace);
    };
    window.addEventListener("keydown", on_key, true);
    return () => window.removeEventListener("keydown", on_key, true);
  }, [latest]);

  useEffect(() => {
    if (navigation === 0) return;
    const { units: shownUnits, matches: found, current: index } = latest.current;
    const match = index === null ? undefined : found[index];
    if (match !== undefined) scroll_to_match(shownUnits, match, latest.current.lookup());
  }, [navigation, latest]);

  // Painted in the next frame, once the rows show the latest text.
  const painting = sourceText === null && open;
  useEffect(() => {
    if (!painting) {
      text_highlights.set("nb-find", editorKey, []);
      text_highlights.set("nb-find-current", editorKey, []);
      return;
    }
    const frame = requestAnimationFrame(() => {
      const where = latest.current.lookup();
      const others: Range[] = [];
      const currentRanges: Range[] = [];
      matches.forEach((match, index) => {
        const range = match_range(units, match, where);
        if (range !== null) (index === current ? currentRanges : others).push(range);
      });
      text_highlights.set("nb-find", editorKey, others);
      text_highlights.set("nb-find-current", editorKey, currentRanges);
    });
    return () => cancelAnimationFrame(frame);
  }, [painting, units, matches, current, editorKey, latest]);

  useEffect(() => () => text_highlights.clear_editor(editorKey), [editorKey]);

  const replace = (mode: "current" | "all") => {
    const { options: now } = latest.current;
    if (is_locked(now.rootRef.current) || current === null) return;
    const chosen = mode === "all" ? matches : matches.slice(current, current + 1);
    if (now.sourceText !== null) {
      now.onSourceChange(replace_text_ranges(now.sourceText, chosen, replacement));
    } else {
      now.onCommitBlocks(replace_matches_in_blocks(now.blocks, units, chosen, replacement));
    }
    if (mode === "all") {
      setReplacedCount(chosen.length);
      setStoredIndex(0);
      setFocusRequest((count) => count + 1);
    } else {
      setReplacedCount(null);
      move();
    }
  };

  const step = (direction: 1 | -1) => {
    setStoredIndex(step_match_index(storedIndex, direction, matches.length));
    setReplacedCount(null);
    move();
  };

  const bar = open ? (
    <FindBar
      query={query}
      replacement={replacement}
      caseSensitive={caseSensitive}
      showReplace={showReplace}
      canReplace={!locked}
      total={matches.length}
      current={current}
      focusRequest={focusRequest}
      replacedCount={replacedCount}
      onQueryChange={(text) => {
        setQuery(text);
        setStoredIndex(0);
        setReplacedCount(null);
        move();
      }}
      onReplacementChange={setReplacement}
      onToggleCase={() => {
        setCaseSensitive((value) => !value);
        setStoredIndex(0);
        move();
      }}
      onToggleReplace={() => setShowReplace((value) => !value)}
      onNext={() => step(1)}
      onPrevious={() => step(-1)}
      onReplace={() => replace("current")}
      onReplaceAll={() => replace("all")}
      onClose={close_bar}
    />
  ) : null;

  return { bar, open: open_bar };
}
