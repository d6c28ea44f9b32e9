// The link graph dialog: loads the links, the folder graph and the tags each time it opens, and
// offers the scope, the options, search and the legend around the canvas.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { Modal } from "../../components/modal";
import type { Page, PageTag } from "../../lib/types";
import { GraphCanvas, type GraphCanvasHandle } from "./graph-canvas";
import {
  assign_regions,
  build_items,
  count_text,
  file_node_id,
  find_projects,
  graph_steps,
  type GraphData,
  type GraphItem,
  type GraphOptions,
  type Projects,
  type Region,
} from "./graph-model";
import { read_graph_options, store_graph_options } from "./graph-options";
import { cut } from "./graph-paint";
import { ScopeSelect } from "./graph-scope";
import { next_task, place_regions_aside, run_in_slices } from "./graph-stages";
import {
  EMPTY_FOLDER_GRAPH,
  request_graph_sources,
  type GraphLinks,
  type GraphSources,
} from "./graph-sources";

export interface GraphViewProps {
  open: boolean;
  pages: readonly Page[];
  currentPageId: string | null;
  folders: readonly { path: string; name: string }[];
  currentFilePath: string | null;
  onClose: () => void;
  onOpenPage: (pageId: string) => void;
  onOpenInNewTab: (pageId: string) => void;
  onOpenFile: (path: string, newTab: boolean) => void;
  /** What the opener already asked for; without it the dialog asks as it opens. */
  sources?: GraphSources;
}

const NO_PROJECTS: Projects = { list: [], of: new Map() };

/** What the canvas shows, worked out from the loaded links and the options. */
interface Prepared {
  projects: Projects;
  data: GraphData;
  regions: { regions: Region[]; of: Int32Array } | null;
  centres: [number, number][];
}

export function GraphView(props: GraphViewProps) {
  if (!props.open) return null;
  return <GraphDialog {...props} />;
}

function GraphDialog(props: GraphViewProps) {
  const { pages, folders } = props;
  const [loaded, setLoaded] = useState<GraphLinks | null>(null);
  const [tags, setTags] = useState<PageTag[] | null>(null);
  const [options, setOptions] = useState<GraphOptions>(read_graph_options);
  const [query, setQuery] = useState("");
  const canvas = useRef<GraphCanvasHandle>(null);

  useEffect(() => {
    let live = true;
    const sources = props.sources ?? request_graph_sources(folders);
    void sources.links.then((result) => live && setLoaded(result));
    void sources.tags.then((result) => live && setTags(result));
    return () => {
      live = false;
    };
    // Read once per opening.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const change = useCallback((patch: Partial<GraphOptions>) => {
    setOptions((old) => {
      const next = { ...old, ...patch };
      store_graph_options(next);
      return next;
    });
  }, []);
  const change_scope = useCallback((scope: string) => change({ scope }), [change]);

  const folderGraph = loaded?.folderGraph ?? EMPTY_FOLDER_GRAPH;
  // The tags matter to the graph only in a tag scope, which waits for them.
  const tagScope = options.scope.startsWith("t:");
  const graphTags = tagScope ? tags : null;
  const currentId =
    props.currentFilePath !== null ? file_node_id(props.currentFilePath) : props.currentPageId;
  // Worked out in stages on separate tasks, the graph itself in slices: on a large workspace
  // each takes a good part of a frame. The last result stays on show until the next is ready.
  const [prepared, setPrepared] = useState<Prepared | null>(null);
  useEffect(() => {
    if (loaded === null || (tagScope && graphTags === null)) return;
    let live = true;
    void (async () => {
      const items: GraphItem[] = build_items(pages, folders, loaded.folderGraph);
      const projects = find_projects(items);
      await next_task();
      if (!live) return;
      const data = await run_in_slices(
        graph_steps(
          items,
          projects,
          loaded.links,
          loaded.folderGraph,
          graphTags,
          options,
          currentId,
        ),
        () => live,
      );
      if (data === null) return;
      await next_task();
      if (!live) return;
      const regions = assign_regions(data, projects, options);
      const centres =
        regions === null
          ? []
          : await place_regions_aside(regions.regions.map((region) => region.size));
      await next_task();
      if (live) setPrepared({ projects, data, regions, centres });
    })();
    return () => {
      live = false;
    };
  }, [pages, folders, loaded, tagScope, graphTags, options, currentId]);
  const projects = prepared?.projects ?? NO_PROJECTS;
  const data = useMemo(
    () => prepared?.data ?? { nodes: [], edges: [], scope: "all", hasCurrent: false },
    [prepared],
  );
  const regions = prepared?.regions ?? null;
  const colours = useMemo(() => {
    if (!options.colorByProject) return null;
    return new Map(
      projects.list.flatMap((project) =>
        project.colour === null ? [] : [[project.id, project.colour] as const],
      ),
    );
  }, [projects, options.colorByProject]);
  const matches = useMemo(() => {
    const wanted = query.trim().toLowerCase();
    if (wanted === "") return new Set<number>();
    return new Set(
      data.nodes.flatMap((node, index) =>
        node.title.toLowerCase().includes(wanted) ? [index] : [],
      ),
    );
  }, [data, query]);

  const colouredProjects = projects.list.filter((project) => project.colour !== null);
  const scopeProject = projects.list.find((project) => `p:${project.id}` === data.scope);
  const scopeTag = data.scope.startsWith("t:") ? data.scope.slice(2) : null;
  const localUsable = props.currentFilePath !== null || props.currentPageId !== null;

  const open_node = (index: number, newTab: boolean) => {
    const node = data.nodes[index];
    if (node === undefined || node.pageType === "folder") return;
    if (node.pageType === "file") {
      props.onOpenFile(node.path ?? "", newTab);
    } else if (newTab) props.onOpenInNewTab(node.id);
    else props.onOpenPage(node.id);
  };

  let body: React.ReactNode;
  if (loaded === null || prepared === null) {
    body = <div className="nb-graph-empty">正在读取笔记之间的链接…</div>;
  } else if (data.nodes.length === 0) {
    body = (
      <div className="nb-graph-empty">
        {data.scope !== "all"
          ? "这个范围里没有可显示的笔记。试试勾选「孤立笔记」或换一个范围。"
          : "没有可显示的笔记。在正文里输入 [[ 链接其他笔记后，这里会显示它们的关系。"}
      </div>
    );
  } else {
    body = (
      <GraphCanvas
        ref={canvas}
        data={data}
        regions={regions}
        centres={prepared.centres}
        colours={colours}
        currentId={currentId}
        matches={matches}
        onOpen={open_node}
        onRegion={(key) => change({ scope: `p:${key}` })}
      />
    );
  }

  const check = (
    label: string,
    key: Exclude<keyof GraphOptions, "scope">,
    disabled = false,
    title?: string,
  ) => (
    <label className="nb-graph-check" title={title}>
      <input
        type="checkbox"
        checked={options[key] && !(key === "localOnly" && disabled)}
        disabled={disabled}
        onChange={(event) => change({ [key]: event.target.checked })}
      />
      {label}
    </label>
  );

  return (
    <Modal
      label="关系图谱"
      onClose={props.onClose}
      className="nb-graph"
      backdropClassName="nb-graph-backdrop"
    >
      <div className="nb-graph-toolbar">
        <strong className="nb-graph-title">关系图谱</strong>
        <span className="nb-graph-count">
          {prepared === null ? "" : count_text(data)}
          {folderGraph.truncated ? "（文件夹内容太多，只显示了一部分）" : ""}
        </span>
        <input
          className="nb-graph-search"
          placeholder="查找笔记"
          aria-label="查找笔记"
          value={query}
          onChange={(event) => setQuery(event.target.value)}
          onKeyDown={(event) => {
            if (event.key !== "Enter") return;
            const first = [...matches][0];
            if (first !== undefined) canvas.current?.focus_node(first);
          }}
        />
        {query.trim() !== "" && <span className="nb-graph-matches">{matches.size}</span>}
        <ScopeSelect
          value={data.scope}
          projects={projects.list}
          tags={tags}
          onChange={change_scope}
        />
        {data.scope === "all"
          ? colouredProjects.length > 0 && check("按项目分区", "colorByProject")
          : check("相连的外部笔记", "withNeighbors")}
        {check("父子关系", "showParent")}
        {check("孤立笔记", "showOrphans", options.localOnly && localUsable)}
        {check(
          "只看当前笔记附近",
          "localOnly",
          !localUsable,
          localUsable ? undefined : "先打开一篇笔记",
        )}
        <button type="button" onClick={() => canvas.current?.fit()}>
          适应窗口
        </button>
        <button type="button" onClick={props.onClose}>
          关闭 (Esc)
        </button>
      </div>
      <div className="nb-graph-stage">{body}</div>
      <div className="nb-graph-footer">
        {colours !== null && regions === null && data.scope === "all" && (
          <div className="nb-graph-legend">
            {colouredProjects.map((project) => (
              <button
                type="button"
                key={project.id}
                className="nb-graph-legend-item"
                title={`只看「${project.title}」`}
                onClick={() => change({ scope: `p:${project.id}` })}
              >
                <span className="nb-graph-swatch" style={{ background: project.colour ?? "" }} />
                <span data-i18n-skip="">{cut(project.title, 16)}</span>
              </button>
            ))}
          </div>
        )}
        {data.scope !== "all" && (
          <button type="button" className="nb-graph-chip" onClick={() => change({ scope: "all" })}>
            {scopeTag !== null ? "标签：" : "项目："}
            <span data-i18n-skip="">
              {scopeTag !== null ? `#${scopeTag}` : (scopeProject?.title ?? "")}
            </span>
          </button>
        )}
        <span className="nb-graph-hint">
          滚轮缩放 · 拖动平移或移动节点 · 点击打开 · Ctrl+点击在新标签页打开
        </span>
      </div>
    </Modal>
  );
}
