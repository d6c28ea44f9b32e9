// The root's side of the template centre: opening it, creating pages from its choice, and the
// page menu's "存为模板".
import { useCallback, useState } from "react";
import { ERROR_TEXT_RULES, error_text } from "../../lib/bridge";
import { save_page_as_template } from "../../lib/commands/templates";
import type { CreatePageInput, Page } from "../../lib/types";
import type { ShowToast } from "../toast";
import { TemplatesDialog } from "./templates-dialog";

interface TemplateCentreDeps {
  currentPage: { id: string; title: string } | null;
  flush: () => Promise<void>;
  create: (input: CreatePageInput) => Promise<Page>;
  showToast: ShowToast;
}

const FAILURE_MS = 3600;

export function useTemplateCentre(deps: TemplateCentreDeps) {
  const [open, setOpen] = useState<{ focus: string | null } | null>(null);
  const { currentPage, flush, create, showToast } = deps;

  const open_centre = useCallback(() => setOpen({ focus: null }), []);

  const save_open_page = useCallback(async () => {
    if (currentPage === null) return;
    try {
      await flush();
      const saved = await save_page_as_template(currentPage.id);
      setOpen({ focus: saved.id });
      showToast(`已把「${saved.title}」存为模板`);
    } catch (error) {
      showToast(`存为模板失败：${error_text(error, ERROR_TEXT_RULES.templates)}`, FAILURE_MS);
    }
  }, [currentPage, flush, showToast]);

  const dialog =
    open === null ? null : (
      <TemplatesDialog
        currentPage={currentPage}
        focusTemplateId={open.focus}
        onNotify={showToast}
        onClose={() => setOpen(null)}
        onUseTemplate={(choice) =>
          void create({ parentId: null, ...choice }).catch((error: unknown) =>
            showToast(`新建页面失败：${error_text(error)}`, FAILURE_MS),
          )
        }
      />
    );

  return { open_centre, save_open_page, dialog };
}
