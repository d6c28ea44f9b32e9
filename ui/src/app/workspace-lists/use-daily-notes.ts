// Opening the daily note of a date, its calendar data and the template new notes start from.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useLatest } from "../../components/use-latest";
import { create_page, list_pages } from "../../lib/commands/pages";
import { list_custom_templates } from "../../lib/commands/templates";
import { get_settings, set_setting } from "../../lib/commands/workspace";
import type { Page } from "../../lib/types";
import { failure_text, type ShowToast } from "../toast";
import { BUILTIN_TEMPLATES, CUSTOM_TEMPLATE_PREFIX } from "../templates/builtin-templates";
import {
  DAILY_NOTES_SETTING,
  daily_dates,
  ensure_daily_note,
  read_daily_notes,
  type DailyNotesSetting,
} from "./daily-notes";

export interface DailyTemplate {
  id: string;
  title: string;
}

const BUILTIN_DOC_TEMPLATES: DailyTemplate[] = BUILTIN_TEMPLATES.filter(
  (template) => template.pageType === "doc",
).map(({ id, title }) => ({ id, title }));

const store = {
  read_setting: async () => (await get_settings())[DAILY_NOTES_SETTING],
  write_setting: (text: string) => set_setting(DAILY_NOTES_SETTING, text),
  list_pages,
  create_page,
};

interface DailyNotesDeps {
  pages: readonly Page[];
  flush: () => Promise<void>;
  refreshLists: () => Promise<unknown>;
  openPage: (pageId: string) => Promise<unknown>;
  showToast: ShowToast;
  /** The window is open: the templates (with their content) are asked only then. */
  open: boolean;
}

export function useDailyNotes(deps: DailyNotesDeps) {
  const [setting, setSetting] = useState<DailyNotesSetting>(() => read_daily_notes(undefined));
  const [customTemplates, setCustomTemplates] = useState<DailyTemplate[]>([]);
  // One opening at a time: the shortcut, the button and the tray arriving together must find
  // what the first one created instead of creating a second root or note.
  const chain = useRef<Promise<unknown>>(Promise.resolve());
  const depsRef = useLatest(deps);

  const read_setting = useCallback(
    () =>
      store.read_setting().then(
        (text) => setSetting(read_daily_notes(text)),
        () => {},
      ),
    [],
  );

  useEffect(() => {
    void read_setting();
  }, [read_setting]);

  const { open } = deps;
  useEffect(() => {
    if (!open) return;
    list_custom_templates().then(
      (listed) =>
        setCustomTemplates(
          listed
            .filter((template) => template.pageType === "doc")
            .map((template) => ({
              id: CUSTOM_TEMPLATE_PREFIX + template.id,
              title: template.title,
            })),
        ),
      () => {},
    );
  }, [open]);

  const openDailyNote = useCallback(
    (date: Date = new Date()) => {
      const run = async () => {
        const { flush, refreshLists, openPage, showToast } = depsRef.current;
        try {
          await flush();
          const noteId = await ensure_daily_note(store, date);
          await refreshLists();
          await openPage(noteId);
          await read_setting();
        } catch (error) {
          showToast(`打开每日笔记失败：${failure_text(error)}`);
        }
      };
      const next = chain.current.then(run);
      chain.current = next;
      return next;
    },
    [read_setting, depsRef],
  );

  const setDailyTemplate = useCallback(async (templateId: string | null) => {
    const current = read_daily_notes(await store.read_setting().catch(() => undefined));
    const next = { ...current, templateId };
    await store.write_setting(JSON.stringify(next)).catch(() => {});
    setSetting(next);
  }, []);

  const dailyDates = useMemo(() => daily_dates(setting, deps.pages), [setting, deps.pages]);
  const dailyTemplates = useMemo(
    () => [...BUILTIN_DOC_TEMPLATES, ...customTemplates],
    [customTemplates],
  );

  return {
    dailyDates,
    dailyTemplateId: setting.templateId,
    dailyTemplates,
    setDailyTemplate,
    openDailyNote,
  };
}
