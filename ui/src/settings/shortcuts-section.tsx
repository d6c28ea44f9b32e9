// The shortcut table: search and filter, record a combination (with conflict handling), reset,
// switch the text-editor preset, export and import.
import { useEffect, useRef, useState } from "react";
import { useLatest } from "../components/use-latest";
import { CATEGORY_LABELS, SHORTCUT_ACTIONS, TEXT_PRESET_LABELS } from "../lib/shortcuts/catalogue";
import { download_text } from "../lib/download";
import { display_combination } from "../lib/shortcuts/combination";
import {
  action_default,
  apply_preset,
  current_preset,
  effective_combination,
  is_modified,
  KEYMAP_EXPORT_FILE_NAME,
  keymap_export_text,
  keymap_from_import,
  reset_action,
  reset_all,
} from "../lib/shortcuts/keymap";
import { record_key, resolve_conflict, type ConflictChoice } from "../lib/shortcuts/recording";
import type { Keymap, ShortcutAction, ShortcutCategory, TextPreset } from "../lib/shortcuts/types";

interface ShortcutsSectionProps {
  keymap: Keymap;
  onChange: (keymap: Keymap) => void;
  showToast: (text: string) => void;
}

interface Conflict {
  target: ShortcutAction;
  combination: string;
  conflicts: ShortcutAction[];
}

const CATEGORIES = Object.keys(CATEGORY_LABELS) as ShortcutCategory[];

function matches(action: ShortcutAction, keymap: Keymap, query: string): boolean {
  const wanted = query.trim().toLowerCase();
  if (wanted === "") return true;
  const combination = effective_combination(action, keymap);
  return [
    action.label,
    action.description,
    action.id,
    action.categoryLabel,
    combination,
    display_combination(combination),
  ].some((text) => text.toLowerCase().includes(wanted));
}

export function ShortcutsSection({ keymap, onChange, showToast }: ShortcutsSectionProps) {
  const [category, setCategory] = useState<ShortcutCategory | "all">("all");
  const [query, setQuery] = useState("");
  const [recording, setRecording] = useState<ShortcutAction | null>(null);
  const [conflict, setConflict] = useState<Conflict | null>(null);
  const fileRef = useRef<HTMLInputElement>(null);
  const latest = useLatest({ keymap, onChange, showToast });

  // While recording, every key press in the window belongs to the recorder.
  useEffect(() => {
    if (recording === null) return;
    const on_key = (event: KeyboardEvent) => {
      event.preventDefault();
      event.stopImmediatePropagation();
      const { keymap: current, onChange: change, showToast: toast } = latest.current;
      const result = record_key(current, recording, event);
      switch (result.kind) {
        case "wait":
          return;
        case "stop":
          setRecording(null);
          return;
        case "unbind":
          setRecording(null);
          change(result.keymap);
          toast(`已清空「${recording.label}」的快捷键绑定`);
          return;
        case "conflict":
          setRecording(null);
          setConflict({
            target: recording,
            combination: result.combination,
            conflicts: result.conflicts,
          });
          return;
        case "bound":
          setRecording(null);
          change(result.keymap);
          toast(`已将「${recording.label}」绑定为 ${display_combination(result.combination)}`);
      }
    };
    window.addEventListener("keydown", on_key, true);
    return () => window.removeEventListener("keydown", on_key, true);
  }, [recording, latest]);

  const resolve = (choice: ConflictChoice) => {
    if (conflict === null) return;
    onChange(resolve_conflict(keymap, conflict.target, conflict.combination, choice));
    if (choice === "override") {
      showToast(
        `已将 ${display_combination(conflict.combination)} 绑定至「${conflict.target.label}」（已解绑原冲突项）`,
      );
    } else {
      showToast(
        `已互换「${conflict.target.label}」与「${conflict.conflicts[0]?.label ?? ""}」的快捷键`,
      );
    }
    setConflict(null);
  };

  const pick_preset = (preset: TextPreset) => {
    onChange(apply_preset(keymap, preset));
    setCategory("textEditor");
    showToast(`文本编辑器已改用 ${TEXT_PRESET_LABELS[preset]} 快捷键`);
  };

  const modifiedCount = SHORTCUT_ACTIONS.filter((action) => is_modified(action, keymap)).length;
  const shown = SHORTCUT_ACTIONS.filter(
    (action) =>
      (category === "all" || action.category === category) && matches(action, keymap, query),
  );
  const preset = current_preset(keymap);

  return (
    <div className="nb-shortcuts">
      <h3 className="nb-settings-heading">
        {`全量交互式快捷键配置中心 (${SHORTCUT_ACTIONS.length} 项)`}
      </h3>
      <div className="nb-shortcuts-tools">
        <input
          className="nb-input"
          placeholder="搜索快捷键"
          aria-label="搜索快捷键"
          value={query}
          onChange={(event) => setQuery(event.target.value)}
        />
        <button
          type="button"
          className="nb-btn"
          disabled={modifiedCount === 0}
          onClick={() => {
            onChange(reset_all(keymap));
            showToast("已将全部快捷键恢复为出厂默认配置");
          }}
        >
          全部恢复默认{modifiedCount > 0 ? ` (${modifiedCount})` : ""}
        </button>
        <button
          type="button"
          className="nb-btn"
          onClick={() => {
            download_text(
              KEYMAP_EXPORT_FILE_NAME,
              keymap_export_text(keymap, new Date()),
              "application/json;charset=utf-8",
            );
            showToast(`快捷键配置已导出为 ${KEYMAP_EXPORT_FILE_NAME}`);
          }}
        >
          导出配置 (.json)
        </button>
        <button type="button" className="nb-btn" onClick={() => fileRef.current?.click()}>
          导入配置 (.json)
        </button>
        <input
          ref={fileRef}
          type="file"
          accept=".json"
          hidden
          onChange={(event) => {
            const file = event.target.files?.[0];
            event.target.value = "";
            if (file === undefined) return;
            const failed = (error: unknown) =>
              showToast(
                `导入快捷键配置失败：${error instanceof Error ? error.message : String(error)}`,
              );
            file.text().then((text) => {
              try {
                onChange(keymap_from_import(text));
                showToast(`已成功导入快捷键配置：${file.name}`);
              } catch (error) {
                failed(error);
              }
            }, failed);
          }}
        />
      </div>
      <div className="nb-shortcuts-preset">
        <span>文本 / 代码编辑器的快捷键方案</span>
        {(Object.keys(TEXT_PRESET_LABELS) as TextPreset[]).map((id) => (
          <button
            key={id}
            type="button"
            className={`nb-btn ${preset === id ? "is-active" : ""}`}
            aria-pressed={preset === id}
            onClick={() => pick_preset(id)}
          >
            {TEXT_PRESET_LABELS[id]}
          </button>
        ))}
      </div>
      <div className="nb-shortcuts-filters" role="group">
        <button
          type="button"
          className={`nb-cmd-chip ${category === "all" ? "is-active" : ""}`}
          onClick={() => setCategory("all")}
        >
          全部
        </button>
        {CATEGORIES.map((id) => (
          <button
            key={id}
            type="button"
            className={`nb-cmd-chip ${category === id ? "is-active" : ""}`}
            onClick={() => setCategory(id)}
          >
            {CATEGORY_LABELS[id]}
          </button>
        ))}
      </div>
      {conflict !== null && (
        <div className="nb-shortcut-conflict" role="alert">
          <p>
            快捷键冲突检测：{display_combination(conflict.combination)} 已被「
            {conflict.conflicts.map((action) => action.label).join("、")}」占用
          </p>
          <p>你想将它分配给「{conflict.target.label}」，请选择处理方式：</p>
          <button
            type="button"
            className="nb-btn nb-btn-primary"
            onClick={() => resolve("override")}
          >
            覆盖并解绑原操作
          </button>
          <button type="button" className="nb-btn" onClick={() => resolve("swap")}>
            互换快捷键
          </button>
          <button type="button" className="nb-btn" onClick={() => setConflict(null)}>
            取消
          </button>
        </div>
      )}
      <table className="nb-shortcuts-table">
        <tbody>
          {shown.map((action) => {
            const combination = effective_combination(action, keymap);
            const modified = is_modified(action, keymap);
            const isRecording = recording?.id === action.id;
            return (
              <tr key={action.id} data-action-id={action.id}>
                <td>
                  <div className="nb-shortcut-label">
                    {action.label}
                    {modified && <span className="nb-shortcut-mark">已定制</span>}
                  </div>
                  <div className="nb-shortcut-description">{action.description}</div>
                </td>
                <td>
                  <button
                    type="button"
                    className={`nb-shortcut-pill ${isRecording ? "is-recording" : ""}`}
                    onClick={() => setRecording(isRecording ? null : action)}
                  >
                    {isRecording ? "请按下组合键…" : display_combination(combination)}
                  </button>
                </td>
                <td>
                  {modified ? (
                    <button
                      type="button"
                      className="nb-link-btn"
                      title={`恢复默认 (${display_combination(action_default(action, keymap))})`}
                      onClick={() => {
                        onChange(reset_action(keymap, action));
                        showToast(`已恢复「${action.label}」默认快捷键`);
                      }}
                    >
                      重置
                    </button>
                  ) : (
                    <span className="nb-shortcut-default">默认</span>
                  )}
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
    </div>
  );
}
