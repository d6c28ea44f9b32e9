// The palette's fixed actions (label, sublabel). Their effects are handed in by the root.

export interface PaletteAction {
  id: string;
  label: string;
  sublabel: string;
  run: () => void;
}

export type PaletteActionId =
  | "act-daily"
  | "act-todos"
  | "act-mindmap"
  | "act-lock-now"
  | "act-graph"
  | "act-clip"
  | "act-new-doc"
  | "act-open-local-md"
  | "act-new-local-md"
  | "act-toggle-source"
  | "act-settings"
  | "act-new-db"
  | "act-templates"
  | "act-trash"
  | "act-theme-dark"
  | "act-theme-light"
  | "act-kb-settings";

const TEXTS: readonly [PaletteActionId, string, string][] = [
  ["act-daily", "打开今天的每日笔记", "按日期自动建好今天这一页 (Ctrl+Shift+D)"],
  ["act-todos", "打开待办汇总", "所有页面里没做完的待办 (Ctrl+Shift+T)"],
  ["act-mindmap", "当前笔记的思维导图", "按标题层级显示，改动写回正文 (Ctrl+Shift+E)"],
  ["act-lock-now", "立即锁定", "锁住窗口（需先设置启动密码）并重新锁上加密笔记 (Ctrl+Alt+K)"],
  ["act-graph", "打开关系图谱", "笔记之间的链接与父子关系 (Ctrl+Shift+G)"],
  ["act-clip", "剪藏网页…", "输入网址，提取正文存成新页面"],
  ["act-new-doc", "新建空白文档页面", "快速创建一篇新的空白文档 (Ctrl+N)"],
  ["act-open-local-md", "打开本地 Markdown 文件直编", "直接读写磁盘上的独立 .md 文件 (Ctrl+O)"],
  ["act-new-local-md", "新建本地 .md 文件直编", "选择磁盘路径新建独立 Markdown 文件并直接编辑"],
  [
    "act-toggle-source",
    "切换 Markdown 源码 / 所见即所得视图",
    "在富文本块画布与纯 Markdown 源码间无缝切换 (Ctrl+/)",
  ],
  ["act-settings", "打开偏好设置中心", "管理便携存储目录、编辑器偏好、字号排版与自动备份 (Ctrl+,)"],
  ["act-new-db", "新建多维数据库", "包含表格、看板与画廊三视图的数据库"],
  ["act-templates", "打开模板中心", "从会议纪要、路线图、RFC 方案等精选模板开始"],
  ["act-trash", "查看回收站", "还原或彻底清理已删除页面"],
  ["act-theme-dark", "切换至深色模式", "适合夜间沉浸写作 (#191919)"],
  ["act-theme-light", "切换至浅色模式", "温润白纸阅读感 (#FFFFFF)"],
  ["act-kb-settings", "开启本地知识库（可选）", "启用跨文档智能关联搜索与右侧相关笔记推荐"],
];

export function palette_actions(
  effects: Record<PaletteActionId, () => void>,
  kbEnabled = false,
): PaletteAction[] {
  return TEXTS.map(([id, label, sublabel]) => ({
    id,
    label: id === "act-kb-settings" && kbEnabled ? "管理本地知识库" : label,
    sublabel,
    run: effects[id],
  }));
}

const includes = (text: string, wanted: string, shown: (text: string) => string) =>
  text.toLowerCase().includes(wanted) || shown(text).toLowerCase().includes(wanted);

/**
 * With a query, the actions whose texts contain it, in Chinese or as `shown` shows them (the
 * English mode's words); without, the first five.
 */
export function matching_actions(
  actions: readonly PaletteAction[],
  query: string,
  shown: (text: string) => string = (text) => text,
): PaletteAction[] {
  const wanted = query.trim().toLowerCase();
  if (wanted === "") return actions.slice(0, 5);
  return actions.filter(
    (action) => includes(action.label, wanted, shown) || includes(action.sublabel, wanted, shown),
  );
}

/** Of `actions`, those whose label contains the query (none for a blank query). */
export function named_actions(
  actions: readonly PaletteAction[],
  query: string,
  shown: (text: string) => string = (text) => text,
): PaletteAction[] {
  const wanted = query.trim().toLowerCase();
  if (wanted === "") return [];
  return actions.filter((action) => includes(action.label, wanted, shown));
}
