// The graph's scope list. A workspace can have thousands of projects: a long list's options are
// made when the list is first reached (pointer or focus), not with the dialog, whose first
// picture would otherwise wait for thousands of options to be styled and measured.
import { memo, useState } from "react";
import { flushSync } from "react-dom";
import type { PageTag } from "../../lib/types";
import type { Project } from "./graph-model";
import { cut } from "./graph-paint";

/** Lists up to this long are made with the dialog. */
const SHORT_LIST = 300;

interface ScopeSelectProps {
  value: string;
  projects: readonly Project[];
  /** Null while the tags load. */
  tags: readonly PageTag[] | null;
  onChange: (scope: string) => void;
}

export const ScopeSelect = memo(function ScopeSelect(props: ScopeSelectProps) {
  const { value, projects, tags, onChange } = props;
  const [reached, setReached] = useState(false);
  const wanted = reached || projects.length + (tags?.length ?? 0) <= SHORT_LIST;
  // Synchronously, so the list the browser opens next already holds every option.
  const want = () => {
    if (!wanted) flushSync(() => setReached(true));
  };
  const pageProjects = projects.filter((project) => !project.isFolder);
  const folderProjects = projects.filter((project) => project.isFolder);
  const project_label = (project: Project) =>
    project.isFolder
      ? `${project.title}（${project.size}）`
      : `${cut(project.title, 24)}${project.size > 1 ? `（${project.size}）` : ""}`;
  const project_group = (label: string, list: readonly Project[]) =>
    list.length > 0 && (
      <optgroup label={label}>
        {list.map((project) => (
          <option key={project.id} value={`p:${project.id}`} data-i18n-skip="">
            {project_label(project)}
          </option>
        ))}
      </optgroup>
    );

  let options: React.ReactNode;
  if (!wanted) {
    // Until then the chosen scope alone stands for the list, so it shows as chosen.
    const project = projects.find((one) => `p:${one.id}` === value);
    const tag = tags?.find((entry) => `t:${entry.tag}` === value);
    options = (
      <>
        {project !== undefined && (
          <option value={value} data-i18n-skip="">
            {project_label(project)}
          </option>
        )}
        {tag !== undefined && (
          <option value={value} data-i18n-skip="">
            {`#${tag.tag}（${tag.pageIds.length}）`}
          </option>
        )}
      </>
    );
  } else {
    // Each group is built whole before it joins the list: options added one by one to a list on
    // the page would each cost it a slot change.
    options = (
      <>
        {project_group("工作区页面", pageProjects)}
        {project_group("文件夹", folderProjects)}
        {(tags?.length ?? 0) > 0 && (
          <optgroup label="标签">
            {tags?.map((entry) => (
              <option key={entry.tag} value={`t:${entry.tag}`} data-i18n-skip="">
                {`#${entry.tag}（${entry.pageIds.length}）`}
              </option>
            ))}
          </optgroup>
        )}
      </>
    );
  }

  return (
    <select
      className="nb-graph-scope"
      aria-label="范围"
      title="只看某个项目（顶层页面及其子页面）或某个标签下的笔记"
      value={value}
      onPointerDown={want}
      onFocus={want}
      onChange={(event) => onChange(event.target.value)}
    >
      <option value="all">全部笔记</option>
      {options}
    </select>
  );
});
