// "模板中心": the built-in templates and the user's own, which can be saved from the open page,
// renamed, described, refreshed, deleted and moved between machines as a JSON file.
import { useCallback, useEffect, useRef, useState } from "react";
import { Modal } from "../../components/modal";
import { PageIcon } from "../../components/page-icon";
import { ERROR_TEXT_RULES, error_text } from "../../lib/bridge";
import {
  delete_custom_template,
  import_custom_templates,
  list_custom_templates,
  save_page_as_template,
  update_custom_template,
  type CustomTemplate,
  type TemplateMeta,
} from "../../lib/commands/templates";
import { download_text } from "../../lib/download";
import { BUILTIN_TEMPLATES, CUSTOM_TEMPLATE_PREFIX, page_type_label } from "./builtin-templates";
import {
  ALL_TEMPLATES_FILE_NAME,
  TEMPLATE_FILE_TYPE,
  single_template_file_name,
  template_file_items,
  template_file_text,
} from "./template-file";
import { CustomTemplateDetail } from "./custom-template-detail";
import "./templates.css";

export interface TemplateChoice {
  title: string;
  icon: string;
  pageType: string;
  templateId: string;
}

interface TemplatesDialogProps {
  onClose: () => void;
  onUseTemplate: (choice: TemplateChoice) => void;
  /** The open workspace page; null for files and locked encrypted pages. */
  currentPage: { id: string; title: string } | null;
  onNotify: (text: string, durationMs?: number) => void;
  focusTemplateId?: string | null;
}

const LONG_TOAST_MS = 3600;

type Selection = { kind: "builtin"; id: string } | { kind: "custom"; id: string };
const FIRST_BUILTIN: Selection = { kind: "builtin", id: BUILTIN_TEMPLATES[0]!.id };

function message(error: unknown): string {
  return error_text(error, ERROR_TEXT_RULES.templates);
}

export function TemplatesDialog(props: TemplatesDialogProps) {
  const { currentPage, onNotify } = props;
  const [templates, setTemplates] = useState<CustomTemplate[]>([]);
  const [selection, setSelection] = useState<Selection>(FIRST_BUILTIN);
  const [busy, setBusy] = useState(false);
  const fileRef = useRef<HTMLInputElement>(null);

  const reload = useCallback(async () => {
    const listed = await list_custom_templates();
    setTemplates(listed);
    return listed;
  }, []);

  useEffect(() => {
    list_custom_templates().then(
      (listed) => {
        setTemplates(listed);
        const focus = props.focusTemplateId;
        if (focus && listed.some((template) => template.id === focus)) {
          setSelection({ kind: "custom", id: focus });
        }
      },
      (error: unknown) => onNotify(`读取我的模板失败：${message(error)}`),
    );
    // Loaded once per opening; the focus is read at that moment.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const run = async (work: () => Promise<void>) => {
    setBusy(true);
    try {
      await work();
    } finally {
      setBusy(false);
    }
  };

  const save_current = () =>
    run(async () => {
      if (currentPage === null) return;
      try {
        const saved = await save_page_as_template(currentPage.id);
        await reload();
        setSelection({ kind: "custom", id: saved.id });
        onNotify(`已把「${saved.title}」存为模板，可以在右侧修改名称和说明`);
      } catch (error) {
        onNotify(`存为模板失败：${message(error)}`);
      }
    });

  const replace_in_list = (updated: CustomTemplate) =>
    setTemplates((list) => list.map((item) => (item.id === updated.id ? updated : item)));

  const update_meta = async (template: CustomTemplate, meta: TemplateMeta) => {
    try {
      replace_in_list(await update_custom_template(template.id, meta));
    } catch (error) {
      onNotify(`保存失败：${message(error)}`);
    }
  };

  const refresh_content = (template: CustomTemplate) =>
    run(async () => {
      if (currentPage === null) return;
      const asked = `用当前页面「${currentPage.title || "无标题"}」的内容替换模板「${template.title}」的内容吗？`;
      if (!window.confirm(asked)) return;
      try {
        const meta = {
          title: template.title,
          icon: template.icon,
          description: template.description,
        };
        replace_in_list(await save_page_as_template(currentPage.id, meta, template.id));
        onNotify("模板内容已更新");
      } catch (error) {
        onNotify(`更新失败：${message(error)}`);
      }
    });

  const remove = (template: CustomTemplate) =>
    run(async () => {
      if (!window.confirm(`删除模板「${template.title}」？已经用它创建的页面不受影响。`)) return;
      try {
        await delete_custom_template(template.id);
        const listed = await reload();
        setSelection(listed[0] ? { kind: "custom", id: listed[0].id } : FIRST_BUILTIN);
        onNotify("模板已删除");
      } catch (error) {
        onNotify(`删除失败：${message(error)}`);
      }
    });

  const import_file = (file: File) =>
    run(async () => {
      try {
        const count = await import_custom_templates(template_file_items(await file.text()));
        await reload();
        onNotify(`已导入 ${count} 个模板`);
      } catch (error) {
        onNotify(`导入失败：${message(error)}`, LONG_TOAST_MS);
      }
    });

  const export_all = () => {
    download_text(
      ALL_TEMPLATES_FILE_NAME,
      template_file_text(templates, new Date()),
      TEMPLATE_FILE_TYPE,
    );
    onNotify(`已导出 ${templates.length} 个模板`);
  };

  const selectedCustom =
    selection.kind === "custom" ? templates.find((item) => item.id === selection.id) : undefined;
  const selectedBuiltin =
    selection.kind === "builtin"
      ? BUILTIN_TEMPLATES.find((item) => item.id === selection.id)
      : undefined;

  const use_selected = () => {
    if (selectedCustom !== undefined) {
      props.onUseTemplate({
        title: selectedCustom.title,
        icon: selectedCustom.icon,
        pageType: selectedCustom.pageType,
        templateId: CUSTOM_TEMPLATE_PREFIX + selectedCustom.id,
      });
    } else if (selectedBuiltin !== undefined) {
      const { title, icon, pageType, id } = selectedBuiltin;
      props.onUseTemplate({ title, icon, pageType, templateId: id });
    } else return;
    props.onClose();
  };

  const saveTitle =
    currentPage === null
      ? "先打开一个页面，再把它存为模板"
      : `把「${currentPage.title || "无标题"}」存为模板`;

  return (
    <Modal label="模板中心" onClose={props.onClose} className="nb-templates">
      <header className="nb-templates-header">
        <h2>模板中心</h2>
        <button type="button" className="nb-btn" onClick={() => fileRef.current?.click()}>
          导入
        </button>
        <button
          type="button"
          className="nb-btn"
          disabled={templates.length === 0}
          onClick={export_all}
        >
          导出全部
        </button>
        <input
          ref={fileRef}
          type="file"
          accept=".json,application/json"
          hidden
          data-testid="template-import-file"
          onChange={(event) => {
            const file = event.target.files?.[0];
            event.target.value = "";
            if (file !== undefined) void import_file(file);
          }}
        />
        <button type="button" className="nb-icon-btn" aria-label="关闭" onClick={props.onClose}>
          ×
        </button>
      </header>
      <div className="nb-templates-body">
        <nav className="nb-templates-list">
          <div className="nb-templates-group">
            我的模板{templates.length > 0 ? `（${templates.length}）` : ""}
          </div>
          <button
            type="button"
            className="nb-btn nb-templates-save"
            disabled={currentPage === null || busy}
            title={saveTitle}
            onClick={() => void save_current()}
          >
            把当前页面存为模板
          </button>
          {templates.map((template) => (
            <TemplateRow
              key={template.id}
              icon={template.icon}
              title={template.title}
              own
              category={page_type_label(template.pageType)}
              selected={selection.kind === "custom" && selection.id === template.id}
              onSelect={() => setSelection({ kind: "custom", id: template.id })}
            />
          ))}
          <div className="nb-templates-group">内置模板</div>
          {BUILTIN_TEMPLATES.map((template) => (
            <TemplateRow
              key={template.id}
              icon={template.icon}
              title={template.title}
              category={template.category}
              selected={selection.kind === "builtin" && selection.id === template.id}
              onSelect={() => setSelection({ kind: "builtin", id: template.id })}
            />
          ))}
        </nav>
        <section className="nb-templates-detail">
          {selectedBuiltin !== undefined && (
            <>
              <div className="nb-templates-big-icon">{selectedBuiltin.icon}</div>
              <h3>{selectedBuiltin.title}</h3>
              <div className="nb-templates-category">{selectedBuiltin.category}</div>
              <p>{selectedBuiltin.summary}</p>
              <h4>包含内容</h4>
              <ul>
                {selectedBuiltin.bullets.map((line) => (
                  <li key={line}>{line}</li>
                ))}
              </ul>
            </>
          )}
          {selectedCustom !== undefined && (
            <CustomTemplateDetail
              key={selectedCustom.id}
              template={selectedCustom}
              canUseCurrentPage={currentPage !== null && !busy}
              busy={busy}
              onUpdate={(meta) => update_meta(selectedCustom, meta)}
              onRefresh={() => void refresh_content(selectedCustom)}
              onExport={() =>
                download_text(
                  single_template_file_name(selectedCustom),
                  template_file_text([selectedCustom], new Date()),
                  TEMPLATE_FILE_TYPE,
                )
              }
              onDelete={() => void remove(selectedCustom)}
            />
          )}
        </section>
      </div>
      <footer className="nb-templates-footer">
        <button type="button" className="nb-btn" onClick={props.onClose}>
          取消
        </button>
        <button type="button" className="nb-btn nb-btn-primary" onClick={use_selected}>
          用这个模板新建页面
        </button>
      </footer>
    </Modal>
  );
}

interface TemplateRowProps {
  icon: string;
  title: string;
  /** A user's template: its title is never translated. */
  own?: boolean;
  category: string;
  selected: boolean;
  onSelect: () => void;
}

function TemplateRow({ icon, title, own, category, selected, onSelect }: TemplateRowProps) {
  return (
    <button
      type="button"
      className={`nb-templates-row ${selected ? "is-selected" : ""}`}
      aria-pressed={selected}
      onClick={onSelect}
    >
      <PageIcon icon={icon} size={18} />
      <span className="nb-templates-row-title" data-i18n-skip={own ? "" : undefined}>
        {title}
      </span>
      <span className="nb-templates-row-category">{category}</span>
    </button>
  );
}
