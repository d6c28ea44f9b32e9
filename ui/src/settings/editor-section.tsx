// "编辑器与双模体验": each control changes one editor preference.
import type { EditorPreferences, ViewMode } from "../editor/model/preferences";

interface EditorSectionProps {
  preferences: EditorPreferences;
  onChange: (patch: Partial<EditorPreferences>) => void;
}

const VIEW_MODES: { id: ViewMode; label: string }[] = [
  { id: "wysiwyg", label: " 所见即所得 (WYSIWYG)" },
  { id: "source", label: " Markdown 源码模式" },
  { id: "split", label: " 分屏实时预览 (Split)" },
];

type Switch =
  | "focusMode"
  | "typewriterMode"
  | "showOutline"
  | "smartMarkdownPaste"
  | "inlineMarkdownShortcuts"
  | "codeLineNumbers"
  | "codeWordWrap"
  | "spellcheck";

const SWITCHES: { name: Switch; label: string }[] = [
  { name: "focusMode", label: "专注模式 Focus Mode (F8)" },
  { name: "typewriterMode", label: "打字机居中模式 Typewriter Mode (F9)" },
  { name: "showOutline", label: "显示右侧文档大纲目录 Outline TOC (Ctrl+Shift+1)" },
  { name: "smartMarkdownPaste", label: "智能多行 Markdown 粘贴解析" },
  { name: "inlineMarkdownShortcuts", label: "行内 Markdown 实时转换" },
  { name: "codeLineNumbers", label: "代码块与源码显示行号" },
  { name: "codeWordWrap", label: "代码块自动折行 (Word Wrap)" },
];

// Spellcheck sits after the tab width, last in the section.
const SPELLCHECK: { name: Switch; label: string } = {
  name: "spellcheck",
  label: "浏览器 / 系统拼写检查",
};

export function EditorSection({ preferences, onChange }: EditorSectionProps) {
  return (
    <div className="nb-editor-settings">
      <h3 className="nb-settings-heading">编辑器与双模体验</h3>
      <div className="nb-settings-row" role="radiogroup" aria-label="当前 / 默认编辑视图模式">
        <span>当前 / 默认编辑视图模式</span>
        {VIEW_MODES.map((mode) => (
          <label key={mode.id} className="nb-check">
            <input
              type="radio"
              name="nb-view-mode"
              checked={preferences.viewMode === mode.id}
              onChange={() => onChange({ viewMode: mode.id })}
            />
            {mode.label}
          </label>
        ))}
      </div>
      {SWITCHES.map((item) => (
        <SwitchRow key={item.name} {...item} preferences={preferences} onChange={onChange} />
      ))}
      <label className="nb-settings-row">
        <span>Tab 缩进空格宽度</span>
        <select
          className="nb-select"
          aria-label="Tab 缩进空格宽度"
          value={preferences.tabSize === 4 ? 4 : 2}
          onChange={(event) => onChange({ tabSize: Number(event.target.value) })}
        >
          <option value={2}>2 空格</option>
          <option value={4}>4 空格</option>
        </select>
      </label>
      <SwitchRow {...SPELLCHECK} preferences={preferences} onChange={onChange} />
    </div>
  );
}

interface SwitchRowProps extends EditorSectionProps {
  name: Switch;
  label: string;
}

function SwitchRow({ name, label, preferences, onChange }: SwitchRowProps) {
  return (
    <label className="nb-check nb-settings-row">
      <input
        type="checkbox"
        checked={preferences[name]}
        onChange={(event) => onChange({ [name]: event.target.checked })}
      />
      {label}
    </label>
  );
}
