// The English mode: the interface is written in Chinese and translated in the page when English
// is chosen. The dictionary is its own chunk, loaded the first time English is needed.
import { DomTranslator } from "./dom-translator";
import {
  UI_LANG_EVENT,
  get_ui_language_preference,
  resolve_ui_language,
  type UiLanguage,
} from "./language";
import { build_lookup, is_chinese, translate_with, type Lookup } from "./translate";

export { is_chinese } from "./translate";
export {
  get_ui_language_preference,
  resolve_ui_language,
  set_ui_language,
  type UiLanguage,
  type UiLanguagePreference,
} from "./language";

let language: UiLanguage = "zh";
let lookup: Lookup | null = null;
let loading: Promise<Lookup> | null = null;
let translator: DomTranslator | null = null;
let started = false;

function load_dictionary(): Promise<Lookup> {
  loading ??= import("./en.json").then(
    (module) => (lookup = build_lookup(module.default as Record<string, string>)),
    (error: unknown) => {
      loading = null;
      throw error;
    },
  );
  return loading;
}

export function current_ui_language(): UiLanguage {
  return language;
}

export function is_english(): boolean {
  return language === "en";
}

// The same few hundred texts repeat across a page (every tree row has the same buttons).
const known = new Map<string, string>();

/** The English form of an interface text while English is in force; otherwise the text. */
export function translate_text(text: string): string {
  if (language !== "en" || lookup === null) return text;
  let english = known.get(text);
  if (english === undefined) {
    english = translate_with(lookup, text);
    if (known.size >= 20_000) known.clear();
    known.set(text, english);
  }
  return english;
}

function dom_translator(): DomTranslator {
  translator ??= new DomTranslator(translate_text, is_chinese);
  return translator;
}

/** Makes `next` the language of this window and brings the rendered page to it. */
export async function apply_ui_language(next: UiLanguage): Promise<void> {
  language = next;
  document.documentElement.lang = next === "en" ? "en" : "zh-CN";
  if (next === "en") {
    try {
      await load_dictionary();
    } catch {
      // Without its dictionary the interface stays Chinese.
      return;
    }
    // A switch back may have come while the chunk loaded.
    if (language !== "en") return;
    dom_translator().start(document.body);
  } else if (translator !== null) {
    translator.restore(document.body);
  }
}

/** The page's own dialogs show their message in the language in force. */
function wrap_dialogs(): void {
  const shown = (message: unknown) =>
    typeof message === "string" ? translate_text(message) : message;
  if (typeof window.alert === "function") {
    const alert = window.alert.bind(window);
    window.alert = (message?: unknown) => alert(shown(message));
  }
  if (typeof window.confirm === "function") {
    const confirm = window.confirm.bind(window);
    window.confirm = (message?: string) => confirm(shown(message) as string | undefined);
  }
  if (typeof window.prompt === "function") {
    const prompt = window.prompt.bind(window);
    window.prompt = (message?: string, value?: string) =>
      prompt(shown(message) as string | undefined, value);
  }
}

/** Runs once before the interface mounts; English loads its dictionary first. */
export async function init_ui_language(): Promise<void> {
  if (started) return;
  started = true;
  wrap_dialogs();
  const first = resolve_ui_language(get_ui_language_preference());
  if (first === "en") await load_dictionary().catch(() => undefined);
  language = first;
  window.addEventListener(UI_LANG_EVENT, (event) => {
    const detail = (event as CustomEvent<unknown>).detail;
    if (detail === "zh" || detail === "en") void apply_ui_language(detail);
  });
  queueMicrotask(() => void apply_ui_language(first));
}
