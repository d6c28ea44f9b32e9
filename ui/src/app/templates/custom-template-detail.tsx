// The right column of the template centre for one of the user's templates: icon, title and
// description saved as they are left, a text-only preview, and the template's own actions.
import { lazy, Suspense, useState } from "react";
import { PageIcon } from "../../components/page-icon";
import type { CustomTemplate, TemplateMeta } from "../../lib/commands/templates";
import { page_type_label } from "./builtin-templates";
import { template_preview } from "./template-file";

const IconPicker = lazy(() => import("../icon-picker/icon-picker"));

interface CustomTemplateDetailProps {
  template: CustomTemplate;
  canUseCurrentPage: boolean;
  busy: boolean;
  onUpdate: (meta: TemplateMeta) => Promise<void>;
  onRefresh: () => void;
  onExport: () => void;
  onDelete: () => void;
}

export function CustomTemplateDetail(props: CustomTemplateDetailProps) {
  const { template } = props;
  const [title, setTitle] = useState(template.title);
  const [description, setDescription] = useState(template.description);
  const [pickerOpen, setPickerOpen] = useState(false);

  const save_title = () => {
    const trimmed = title.trim();
    if (trimmed === "" || trimmed === template.title) {
      setTitle(template.title);
      return;
    }
    void props.onUpdate({ title: trimmed });
  };

  const save_description = () => {
    if (description !== template.description) void props.onUpdate({ description });
  };

  return (
    <div className="nb-templates-custom">
      <div className="nb-templates-icon-slot">
        <button
          type="button"
          className="nb-templates-big-icon"
          title="更换图标"
          aria-label="更换图标"
          onClick={() => setPickerOpen(!pickerOpen)}
        >
          <PageIcon icon={template.icon} size={44} />
        </button>
        {pickerOpen && (
          <Suspense fallback={<div className="nb-iconpick">正在加载图标…</div>}>
            <IconPicker
              value={template.icon}
              allowRemove={false}
              onChange={(icon, options) => {
                void props.onUpdate({ icon });
                if (!options?.keepOpen) setPickerOpen(false);
              }}
              onClose={() => setPickerOpen(false)}
            />
          </Suspense>
        )}
      </div>
      <input
        className="nb-templates-title-input"
        aria-label="模板名称"
        maxLength={80}
        value={title}
        onChange={(event) => setTitle(event.target.value)}
        onBlur={save_title}
        onKeyDown={(event) => {
          if (event.key === "Enter" && !event.nativeEvent.isComposing) event.currentTarget.blur();
        }}
      />
      <div className="nb-templates-category">
        {page_type_label(template.pageType)} · 更新于 {template.updatedAt.slice(0, 10)}
      </div>
      <textarea
        className="nb-templates-description"
        aria-label="模板说明"
        maxLength={300}
        placeholder="写一句说明：这个模板适合做什么（选填）"
        value={description}
        onChange={(event) => setDescription(event.target.value)}
        onBlur={save_description}
      />
      <h4>内容预览</h4>
      <div className="nb-templates-preview">
        {template_preview(template).map((line, index) => (
          <div key={index} className="nb-tpl-preview-line">
            {line}
          </div>
        ))}
      </div>
      <div className="nb-templates-actions">
        <button
          type="button"
          className="nb-btn"
          disabled={!props.canUseCurrentPage}
          title={props.canUseCurrentPage ? "用当前打开的页面替换模板内容" : "先打开一个页面"}
          onClick={props.onRefresh}
        >
          用当前页面更新
        </button>
        <button type="button" className="nb-btn" onClick={props.onExport}>
          导出
        </button>
        <button
          type="button"
          className="nb-btn nb-btn-danger"
          disabled={props.busy}
          onClick={props.onDelete}
        >
          删除
        </button>
      </div>
    </div>
  );
}
