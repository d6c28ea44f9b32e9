// A plain text file on disk edited in the main area: a real text area over its coloured lines,
// the text actions of the keymap, find and replace (use-text-find), go to line, and saving with a
// check against changes other programs made (the banner: text-file-banner). One editor per file:
// a new file mounts a new one.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { useLatest } from "../../components/use-latest";
import { ERROR_TEXT_RULES, error_text } from "../../lib/bridge";
import {
  open_text_file,
  same_file_state,
  save_text_file,
  type TextDocument,
} from "../../lib/commands/local-files";
import { same_path } from "../../lib/local-paths";
import { combination_from_event, display_combination } from "../../lib/shortcuts/combination";
import type { Keymap } from "../../lib/shortcuts/types";
import { FS_CHANGED_EVENT } from "../sidebar/use-folder-listings";
import type { ShowToast } from "../toast";
import { ColouredLayer } from "./coloured-layer";
import { detect_indent, file_type_for } from "./file-types";
import { count_text } from "./find";
import { FindBar, GotoBar, TextStatusBar } from "./text-file-bars";
import { TextFileBanner, warning_text } from "./text-file-banner";
import { apply_result, count_lines, follow_scroll } from "./text-area";
import { useTextFind } from "./use-text-find";
import { run_text_action, text_action_for } from "./run-action";
import { enter_with_indent, indent_lines } from "./text-actions";
import { encoding_warning, TextSaver, type SaveStatus } from "./text-saver";
import { read_text_settings, store_text_setting, TEXT_LIMITS } from "./text-settings";
import "./text-file.css";

export interface TextEditorOps {
  is_dirty: () => boolean;
  /** True when nothing unsaved is left. */
  flush: () => Promise<boolean>;
  discard: () => void;
}

export interface TextFileEditorProps {
  doc: TextDocument;
  keymap: Keymap;
  showToast: ShowToast;
  onReveal: (path: string) => void;
  onSaving: (saving: boolean) => void;
  register: (ops: TextEditorOps | null) => void;
}

export function TextFileEditor(props: TextFileEditorProps) {
  const { doc, showToast } = props;
  const type = useMemo(() => file_type_for(doc.fileName), [doc.fileName]);
  const [indent] = useState(() => detect_indent(doc.content));
  const [settings, setSettings] = useState(() => read_text_settings(type));
  const [text, setText] = useState(doc.content);
  const [size, setSize] = useState(doc.size);
  const [encoding, setEncoding] = useState(doc.encoding);
  const [lineEnding, setLineEnding] = useState(doc.lineEnding);
  const [status, setStatus] = useState<SaveStatus>("saved");
  const [conflict, setConflict] = useState(false);
  const [warning, setWarning] = useState(() => encoding_warning(doc));
  const [cursor, setCursor] = useState({ line: 1, column: 1, selected: 0 });
  const [gotoOpen, setGotoOpen] = useState(false);
  const areaRef = useRef<HTMLTextAreaElement>(null);
  const layerRef = useRef<HTMLDivElement>(null);
  const scrollRef = useRef<HTMLDivElement>(null);
  const gutterRef = useRef<HTMLPreElement>(null);
  const layer = useRef<ColouredLayer | null>(null);
  const latest = useLatest(props);

  const [saver] = useState(() => {
    const created = new TextSaver(doc, save_text_file, {
      status: setStatus,
      conflict: setConflict,
      saving: (flag) => latest.current.onSaving(flag),
      saved: (result) => setSize(result.size),
      failed: (message) => latest.current.showToast(message, 4200),
      held: (held, why) => latest.current.showToast(warning_text(held, why), 4200),
    });
    created.set_auto_save(settings.autoSave);
    return created;
  });

  // The text goes in once as the text area's value: given as its default value, React also
  // writes it as the element's child text and reads it back, three copies of a 20 MB log.
  const initialText = useRef(doc.content);
  useLayoutEffect(() => {
    if (areaRef.current !== null) areaRef.current.value = initialText.current;
  }, []);

  const lineCount = useMemo(() => count_lines(text), [text]);
  const large = text.length > TEXT_LIMITS.chars || lineCount > TEXT_LIMITS.lines;
  const wrap = settings.wrap && !large;

  // The window's flush and the last save on close go through the same saver.
  const { register } = props;
  useEffect(() => {
    register({
      is_dirty: () => saver.is_dirty(),
      flush: () => saver.flush(),
      discard: () => saver.discard(),
    });
    return () => {
      register(null);
      if (saver.is_dirty()) void saver.save().catch(() => {});
    };
  }, [register, saver]);

  // The plain view's numbers follow the line count.
  useLayoutEffect(() => {
    const gutter = gutterRef.current;
    const area = areaRef.current;
    if (!large || gutter === null || area === null) return;
    gutter.dataset.lines = String(lineCount);
    follow_scroll(area, gutter);
  }, [large, lineCount]);

  // The coloured lines follow the text; beyond the limits the text is shown plain.
  useLayoutEffect(() => {
    if (large || layerRef.current === null) {
      layer.current?.dispose();
      layer.current = null;
      return;
    }
    if (layer.current === null || layer.current.windowed === wrap) {
      layer.current?.dispose();
      layerRef.current.textContent = "";
      layerRef.current.style.height = "";
      layer.current = new ColouredLayer(layerRef.current, type, wrap ? null : scrollRef.current);
    }
    layer.current.update(text);
  }, [text, large, type, wrap]);

  // A new font size moves every line.
  useLayoutEffect(() => layer.current?.place_window(true), [settings.fontSize]);
  useEffect(() => () => layer.current?.dispose(), []);

  const read_cursor = useCallback(() => {
    const area = areaRef.current;
    if (area === null) return;
    const { selectionStart: start, selectionEnd: end, value } = area;
    const head = value.slice(0, start);
    const line = count_lines(head);
    const column = start - head.lastIndexOf("\n");
    setCursor({ line, column, selected: end - start });
    layer.current?.set_cursor_line(line - 1);
  }, []);

  useEffect(() => {
    const area = areaRef.current;
    if (area === null) return;
    area.focus();
    area.setSelectionRange(0, 0);
    const on_select = () => {
      if (document.activeElement === area) read_cursor();
    };
    document.addEventListener("selectionchange", on_select);
    return () => document.removeEventListener("selectionchange", on_select);
  }, [read_cursor]);

  /** Keeps the cursor's line in view of the scrolling box (the text area itself never scrolls). */
  const reveal_cursor = useCallback(
    (middle = false) => {
      const area = areaRef.current;
      const box = large ? area : scrollRef.current;
      if (area === null || box === null) return;
      const style = getComputedStyle(area);
      const lineHeight = parseFloat(style.lineHeight) || 22;
      const line = count_lines(area.value.slice(0, area.selectionStart)) - 1;
      const top = line * lineHeight;
      if (middle) box.scrollTop = Math.max(0, top - box.clientHeight / 2);
      else if (top < box.scrollTop) box.scrollTop = top;
      else if (top + lineHeight * 2 > box.scrollTop + box.clientHeight) {
        box.scrollTop = top + lineHeight * 2 - box.clientHeight;
      }
    },
    [large],
  );

  const finder = useTextFind(text, areaRef, layer, { read_cursor, reveal_cursor }, showToast);
  const { find } = finder;

  const close_bars = () => {
    finder.close();
    setGotoOpen(false);
  };

  const on_input = () => {
    const area = areaRef.current;
    if (area === null) return;
    saver.edit(area.value);
    setText(area.value);
    finder.forget_current();
    read_cursor();
    reveal_cursor();
  };

  const reload = useCallback(
    async (withEncoding: string | null, announce?: string) => {
      try {
        const fresh = await open_text_file(saver.path, withEncoding);
        saver.reloaded(fresh);
        const area = areaRef.current;
        if (area !== null) area.value = fresh.content;
        setText(fresh.content);
        setEncoding(fresh.encoding);
        setLineEnding(fresh.lineEnding);
        setSize(fresh.size);
        setWarning(encoding_warning(fresh));
        if (announce !== undefined) showToast(announce);
      } catch (error) {
        showToast(`无法读取文件：${error_text(error, ERROR_TEXT_RULES.text_file)}`, 4200);
      }
    },
    [saver, showToast],
  );

  // Another program changed the file: a clean document is reloaded, a dirty one gets the banner.
  useEffect(() => {
    const on_changed = (event: Event) => {
      const changed = (event as CustomEvent<unknown>).detail;
      if (!Array.isArray(changed)) return;
      if (!changed.some((item) => typeof item === "string" && same_path(item, saver.path))) return;
      void (async () => {
        await saver.settled();
        if (saver.discarded) return;
        let disk: TextDocument;
        try {
          disk = await open_text_file(saver.path, saver.reading_encoding());
        } catch {
          return;
        }
        if (same_file_state(disk, saver.known)) return;
        if (saver.dirty) {
          saver.raise_conflict();
          return;
        }
        await reload(saver.reading_encoding(), `已载入「${doc.fileName}」在别处的修改`);
      })();
    };
    window.addEventListener(FS_CHANGED_EVENT, on_changed);
    return () => window.removeEventListener(FS_CHANGED_EVENT, on_changed);
  }, [saver, reload, doc.fileName]);

  const change_setting = (patch: Partial<typeof settings>) => {
    store_text_setting(patch);
    setSettings((old) => ({ ...old, ...patch }));
  };

  const save = () => void saver.save().catch(() => {});

  const on_key = (event: React.KeyboardEvent<HTMLTextAreaElement>) => {
    const area = event.currentTarget;
    if (event.nativeEvent.isComposing) return;
    const combination = combination_from_event(event, { textFamily: true });
    const action = combination === null ? null : text_action_for(combination, props.keymap);
    const state = { text: area.value, start: area.selectionStart, end: area.selectionEnd };
    if (action !== null) {
      event.preventDefault();
      const handled = run_text_action(
        action,
        state,
        { type, indent, large },
        {
          apply: (result) => apply_result(area, result),
          toast: (message) => showToast(message),
          save,
          find: () => finder.open_find(false),
          replace: () => finder.open_find(true),
          step: (forward) =>
            find.open && find.query !== "" ? finder.step(forward) : finder.open_find(false),
          goto: () => setGotoOpen(true),
          wrap: () => change_setting({ wrap: !settings.wrap }),
          zoom: (delta) =>
            change_setting({
              fontSize: delta === 0 ? 14 : Math.min(32, Math.max(10, settings.fontSize + delta)),
            }),
        },
      );
      if (handled) return;
    }
    const plain = !event.ctrlKey && !event.metaKey && !event.altKey;
    if (event.key === "Tab" && plain) {
      event.preventDefault();
      apply_result(area, indent_lines(state, indent, event.shiftKey));
      return;
    }
    if (event.key === "Enter" && plain && !event.shiftKey) {
      const result = enter_with_indent(state);
      if (result !== null) {
        event.preventDefault();
        apply_result(area, result);
      }
      return;
    }
    if (event.key === "Escape" && (find.open || gotoOpen)) {
      event.preventDefault();
      close_bars();
    }
  };

  const binding = (id: string) => {
    const value = props.keymap[id] ?? "";
    return value === "" ? "" : ` (${display_combination(value)})`;
  };

  const banner = (
    <TextFileBanner
      fileName={doc.fileName}
      conflict={conflict}
      warning={warning}
      encoding={encoding}
      onReload={() => void reload(saver.reading_encoding())}
      onOverwrite={() => void saver.save(true).catch(() => {})}
      onDismissWarning={() => {
        saver.dismiss_warning();
        setWarning(null);
      }}
    />
  );

  const area = (
    <textarea
      ref={areaRef}
      className="nb-texted-area"
      spellCheck={false}
      autoCapitalize="off"
      autoComplete="off"
      wrap={wrap ? "soft" : "off"}
      aria-label={doc.fileName}
      onInput={on_input}
      onKeyDown={on_key}
      onScroll={(event) => {
        if (gutterRef.current !== null) follow_scroll(event.currentTarget, gutterRef.current);
      }}
    />
  );

  return (
    <div
      className={`nb-texted ${wrap ? "is-wrapped" : ""} ${large ? "is-large" : ""}`}
      style={
        {
          "--te-font-size": `${settings.fontSize}px`,
          "--te-gutter": `${Math.max(3, String(lineCount).length) + 1}ch`,
        } as React.CSSProperties
      }
      onWheel={(event) => {
        if (!event.ctrlKey && !event.metaKey) return;
        event.preventDefault();
        const delta = event.deltaY < 0 ? 1 : -1;
        change_setting({ fontSize: Math.min(32, Math.max(10, settings.fontSize + delta)) });
      }}
    >
      {banner}
      {find.open && (
        <FindBar
          find={find}
          count={count_text(find, finder.findResult, finder.current)}
          hasMatches={finder.findResult.matches.length > 0}
          focusToken={finder.findFocus}
          onChange={finder.change}
          onStep={finder.step}
          onReplace={finder.replace_one}
          onReplaceAll={finder.replace_every}
          onClose={close_bars}
        />
      )}
      {gotoOpen && (
        <GotoBar
          initial={cursor.line}
          lineCount={lineCount}
          onClose={close_bars}
          onGo={(line) => {
            const target = areaRef.current;
            if (target === null) return;
            const wanted = Math.min(Math.max(1, line), lineCount);
            let at = 0;
            for (let i = 1; i < wanted; i += 1) at = target.value.indexOf("\n", at) + 1;
            setGotoOpen(false);
            target.focus();
            target.setSelectionRange(at, at);
            reveal_cursor(true);
          }}
        />
      )}
      {large ? (
        <div className="nb-texted-body is-plain">
          <div className="nb-texted-gutter">
            <pre ref={gutterRef} />
          </div>
          {area}
        </div>
      ) : (
        <div className="nb-texted-body" ref={scrollRef}>
          <div className="nb-texted-sheet">
            <div className="nb-texted-lines" ref={layerRef} aria-hidden="true" />
            {area}
          </div>
        </div>
      )}
      <TextStatusBar
        path={doc.filePath}
        line={cursor.line}
        column={cursor.column}
        selected={cursor.selected}
        lineCount={lineCount}
        size={size}
        type={type}
        large={large}
        encoding={encoding}
        lineEnding={lineEnding}
        wrap={wrap}
        autoSave={settings.autoSave}
        status={status}
        saveBinding={binding("text.save")}
        gotoBinding={binding("text.gotoLine")}
        onReveal={() => props.onReveal(doc.filePath)}
        onGoto={() => setGotoOpen(true)}
        onReopen={(next) => {
          if (saver.dirty && !window.confirm(`用 ${next} 重新打开会放弃还没保存的修改，继续吗？`)) {
            return;
          }
          void reload(next, `已用 ${next} 重新打开`);
        }}
        onConvert={(next) => {
          saver.convert_to(next);
          setEncoding(next);
          setWarning(null);
          showToast(`保存时将使用 ${next} 编码`);
        }}
        onLineEnding={(next) => {
          if (saver.use_line_ending(next)) setLineEnding(next);
        }}
        onWrap={() => change_setting({ wrap: !settings.wrap })}
        onAutoSave={() => {
          const on = !settings.autoSave;
          change_setting({ autoSave: on });
          saver.set_auto_save(on);
        }}
        onSave={save}
      />
    </div>
  );
}
