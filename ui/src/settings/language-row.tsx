// "界面语言 / Language": the window's interface language; notes are never translated.
import { useState } from "react";
import {
  get_ui_language_preference,
  set_ui_language,
  type UiLanguagePreference,
} from "../lib/i18n";
import { ChoiceGrid } from "./choice-grid";

// Each language is named in itself, so the first two labels are never translated.
const CHOICES: readonly { id: UiLanguagePreference; label: string; own: boolean }[] = [
  // i18n-keep: a language's own name.
  { id: "zh", label: "简体中文", own: true },
  { id: "en", label: "English", own: true },
  { id: "system", label: "跟随系统", own: false },
];

export function LanguageRow() {
  const [preference, setPreference] = useState(get_ui_language_preference);
  const choose = (next: UiLanguagePreference) => {
    setPreference(next);
    set_ui_language(next);
  };
  return (
    <>
      <h3 className="nb-settings-subheading">界面语言 / Language</h3>
      <ChoiceGrid
        label="界面语言 / Language"
        choices={CHOICES.map((choice) => ({
          id: choice.id,
          content: (
            <span className="nb-choice-label" data-i18n-skip={choice.own ? "" : undefined}>
              {choice.label}
            </span>
          ),
        }))}
        selected={preference}
        onPick={choose}
      />
      <p className="nb-settings-description">笔记内容不会被翻译，只切换界面文字。</p>
    </>
  );
}
