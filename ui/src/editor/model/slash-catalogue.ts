// The slash menu's entries, how a query filters them and where the menu is placed.
import type { MenuAnchor } from "../row-contract";
import { place_floating_menu, type Viewport } from "./menu-placement";

export interface SlashItem {
  /** The block type created, or "subpage". */
  type: string;
  group: string;
  label: string;
  description: string;
  mark: string;
  keywords: readonly string[];
}

const FENCE = "```";

function item(
  type: string,
  group: string,
  label: string,
  description: string,
  mark: string,
  keywords: string,
): SlashItem {
  return { type, group, label, description, mark, keywords: keywords.split(", ") };
}

export const SLASH_ITEMS: readonly SlashItem[] = [
  item(
    "paragraph",
    "基础块",
    "正文文本",
    "使用简洁纯文本记录段落内容",
    "",
    /* i18n-keep: search words */ "p, text, paragraph, 文本, 正文, 段落, 纯文本",
  ),
  item(
    "heading1",
    "基础块",
    "一级标题",
    "大号章节主标题",
    "#",
    /* i18n-keep: search words */ "h1, heading1, title, 标题, 一级标题, 大标题, #",
  ),
  item(
    "heading2",
    "基础块",
    "二级标题",
    "中号分节标题",
    "##",
    /* i18n-keep: search words */ "h2, heading2, 标题, 二级标题, 中标题, ##",
  ),
  item(
    "heading3",
    "基础块",
    "三级标题",
    "小号子节标题",
    "###",
    /* i18n-keep: search words */ "h3, heading3, 标题, 三级标题, 小标题, ###",
  ),
  item(
    "todo",
    "列表与折叠",
    "待办事项",
    "带复选框的任务清单项",
    "[]",
    /* i18n-keep: search words */ "todo, task, checkbox, check, 待办, 任务, 清单, 复选框",
  ),
  item(
    "bullet",
    "列表与折叠",
    "无序列表",
    "创建简洁的圆点项目列表",
    "-",
    /* i18n-keep: search words */ "bullet, ul, list, 列表, 无序, 无序列表, 项目符号",
  ),
  item(
    "numbered",
    "列表与折叠",
    "有序列表",
    "自动连续编号的列表项",
    "1.",
    /* i18n-keep: search words */ "number, numbered, ol, 有序, 有序列表, 编号, 数字列表",
  ),
  item(
    "toggle",
    "列表与折叠",
    "折叠列表",
    "点击三角可展开或收起嵌套内容",
    "",
    /* i18n-keep: search words */ "toggle, collapse, detail, 折叠, 折叠列表, 展开, 收起",
  ),
  item(
    "quote",
    "标注与结构",
    "引用",
    "高亮摘录金句或重要段落",
    ">",
    /* i18n-keep: search words */ "quote, blockquote, 引用, 摘录, 语录",
  ),
  item(
    "callout",
    "标注与结构",
    "提示框 Callout",
    "带图标与底色的重点提示卡片",
    "",
    /* i18n-keep: search words */ "callout, alert, info, tip, 提示, 提示框, 高亮框, 标注",
  ),
  item(
    "code",
    "标注与结构",
    "代码块",
    "支持多语言选择、自动换行切换与一键复制的代码片段",
    FENCE,
    /* i18n-keep: search words */ "code, snippet, pre, 代码, 代码块, 源码",
  ),
  item(
    "mermaid",
    "标注与结构",
    "Mermaid 流程图 / 架构图",
    "离线渲染流程图、时序图、状态图、类图与甘特图",
    `${FENCE}mermaid`,
    /* i18n-keep: search words */ "mermaid, mmd, diagram, flowchart, sequence, graph, gantt, er, state, class, 流程图, 架构图, 时序图, 甘特图, 状态图, 类图, 图表",
  ),
  item(
    "table",
    "标注与结构",
    "简单表格",
    "支持多行自适应列宽、行内富文本与增删行列的表格",
    "",
    /* i18n-keep: search words */ "table, grid, 表格, 简单表格, 数据表",
  ),
  item(
    "divider",
    "标注与结构",
    "分割线",
    "在视觉上清晰分隔不同章节",
    "---",
    /* i18n-keep: search words */ "divider, hr, line, 分割, 分割线, 横线",
  ),
  item(
    "math",
    "媒体与公式",
    "数学公式 (KaTeX)",
    "基于 KaTeX 渲染居中 LaTeX 科学公式",
    "$$",
    /* i18n-keep: search words */ "math, latex, katex, formula, equation, 公式, 数学, 数学公式, $$",
  ),
  item(
    "image",
    "媒体与公式",
    "图片",
    "上传本地离线图片或嵌入网络图片链接",
    "![]",
    /* i18n-keep: search words */ "image, img, picture, photo, 图片, 图像, 插图, 照片",
  ),
  item(
    "bookmark",
    "媒体与公式",
    "网页书签",
    "自动抓取网页标题、摘要与站点图标卡片",
    "",
    /* i18n-keep: search words */ "bookmark, link, url, card, web, 书签, 网页书签, 链接, 网址卡片",
  ),
  item(
    "embed",
    "媒体与公式",
    "视频与网页嵌入",
    "嵌入 YouTube、Bilibili、MP4 视频或交互网页",
    "",
    /* i18n-keep: search words */ "embed, video, iframe, youtube, bilibili, vimeo, mp4, 视频, 嵌入, 内嵌, b站",
  ),
  item(
    "file",
    "媒体与公式",
    "附件",
    "添加 PDF、Word、表格、压缩包等任意文件，点击用系统程序打开",
    "",
    /* i18n-keep: search words */ "file, attachment, upload, pdf, 附件, 文件, 上传, fujian, wenjian",
  ),
  item(
    "subpage",
    "页面联动",
    "新建子页面",
    "在当前页面下创建子文档并插入双向链接",
    "",
    /* i18n-keep: search words */ "page, subpage, doc, link, 页面, 子页面, 新建页面, 嵌套页面",
  ),
];

/** The entries a query shows, in catalogue order. */
export function filter_slash_items(query: string, canCreateSubpage: boolean): SlashItem[] {
  const wanted = query.trim().toLowerCase();
  return SLASH_ITEMS.filter((entry) => {
    if (entry.type === "subpage" && !canCreateSubpage) return false;
    if (wanted === "") return true;
    return [entry.label, entry.description, entry.type, ...entry.keywords].some((text) =>
      text.toLowerCase().includes(wanted),
    );
  });
}

/** Entries grouped by group, the groups in the order of their first entry. */
export function group_slash_items(items: readonly SlashItem[]): [string, SlashItem[]][] {
  const groups = new Map<string, SlashItem[]>();
  for (const entry of items) {
    const list = groups.get(entry.group) ?? [];
    list.push(entry);
    groups.set(entry.group, list);
  }
  return [...groups.entries()];
}

export const SLASH_MENU_WIDTH = 340;
export const SLASH_MENU_HEIGHT = 356;

const SLASH_MENU_SIZE = { width: SLASH_MENU_WIDTH, height: SLASH_MENU_HEIGHT, bottomReserve: 140 };

/** The menu's top-left corner: below the caret, or above it when there is no room below. */
export function slash_menu_position(
  anchor: MenuAnchor,
  viewport: Viewport,
): { x: number; y: number } {
  return place_floating_menu(anchor, SLASH_MENU_SIZE, viewport);
}
