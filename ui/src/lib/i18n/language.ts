// The interface language: a per-window preference in local storage, resolved against the
// browser's language when it says "system".

export type UiLanguage = "zh" | "en";
export type UiLanguagePreference = UiLanguage | "system";

export const UI_LANG_KEY = "quirlo.uiLang";
export const UI_LANG_EVENT = "quirlo:ui-lang-changed";

export function get_ui_language_preference(): UiLanguagePreference {
  try {
    const value = window.localStorage.getItem(UI_LANG_KEY);
    return value === "zh" || value === "en" ? value : "system";
  } catch {
    return "system";
  }
}

function browser_language(): string {
  try {
    return navigator.language || "zh";
  } catch {
    return "zh";
  }
}

export function resolve_ui_language(
  preference: UiLanguagePreference,
  browser: string = browser_language(),
): UiLanguage {
  if (preference !== "system") return preference;
  return (browser || "zh").toLowerCase().startsWith("zh") ? "zh" : "en";
}

/** Stores the choice (a full or blocked storage is ignored) and applies it in this window. */
export function set_ui_language(preference: UiLanguagePreference): void {
  try {
    window.localStorage.setItem(UI_LANG_KEY, preference);
  } catch {
    // The choice still applies until the window reloads.
  }
  window.dispatchEvent(new CustomEvent(UI_LANG_EVENT, { detail: resolve_ui_language(preference) }));
}
