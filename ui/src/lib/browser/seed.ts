// The document a fresh browser starts from: the welcome page and the default settings.
// i18n-keep-file: the welcome page is the user's content once written.
import type { BrowserWorkspaceStore } from "./store-document";
import { make_block } from "./block-records";

export const WELCOME_PAGE_ID = "page-welcome";
export const WELCOME_TITLE = "欢迎使用 栖页 (Quirlo)";
export const LEGACY_WELCOME_TITLE = "欢迎使用 Vorpen Desktop";

const SHORTCUT_LINES = [
  "Ctrl + K：搜索与命令面板",
  "Ctrl + N：新建页面",
  "Ctrl + O：打开单个 .md 文件",
  "Ctrl + S：立即保存",
  "Ctrl + Z / Ctrl + Shift + Z：撤销 / 重做",
  "Ctrl + F / Ctrl + H：在笔记中查找 / 替换",
  "Ctrl + 点击页面：在新标签页打开；Ctrl + W 关闭标签，Ctrl + Tab 切换",
  "正文里写 #标签（如 #工作），侧栏「标签」集中查看；Ctrl + 点击标签直达",
  "Ctrl + \\ 或 Alt + 点击页面：在右侧并排打开第二篇笔记",
  "Ctrl + Shift + G：关系图谱，查看笔记之间的链接（打开的文件夹里 .md 之间的 [[双链]] 和相对链接也会显示）",
  "Ctrl + Shift + E：当前笔记的思维导图（Tab 加子主题，Enter 加同级，拖动调整结构）",
  "页面「更多」→ 加密此页：用密码加密正文；Ctrl + Alt + K 立即锁定",
  "Ctrl + /：切换源码模式",
  "Ctrl + Shift + L：显示或隐藏侧栏",
  "Ctrl + ,：偏好设置（可自定义全部快捷键）",
];

const WELCOME_BLOCKS: [string, string, Record<string, unknown>?][] = [
  [
    "callout",
    "栖页是本地优先的桌面笔记：工作区页面保存在本机数据库里，侧栏「工作区」的「打开文件夹」可以直接打开并编辑磁盘上的 Markdown 文件。",
    { calloutIcon: "💡", color: "gray" },
  ],
  ["heading2", "开始使用"],
  ["bullet", "<strong>新建页面</strong>：点侧栏「工作区」右侧的 +，或按 <code>Ctrl + N</code>。"],
  [
    "bullet",
    "<strong>打开文件夹</strong>：点侧栏「工作区」右侧的「打开文件夹」（📂）选择目录，可以同时打开多个；点击笔记即可编辑，改动直接保存回原文件。",
  ],
  [
    "bullet",
    "<strong>插入内容</strong>：在空行输入 <code>/</code>，选择标题、待办、表格、代码、公式或 Mermaid 图表。",
  ],
  [
    "bullet",
    "<strong>关联页面</strong>：输入 <code>[[</code> 引用其他页面，被引用的页面底部会显示反向链接。",
  ],
  ["bullet", "<strong>搜索</strong>：按 <code>Ctrl + K</code> 全文搜索，并快速跳转到页面或命令。"],
  ["heading2", "侧栏里打开的文件夹"],
  ["bullet", "右键文件夹：新建笔记、新建文件夹、刷新、在文件管理器中显示、复制路径。"],
  ["bullet", "右键笔记：重命名（也可以按 <code>F2</code>）、在文件管理器中显示、复制路径。"],
  [
    "bullet",
    "只显示子文件夹和 .md / .markdown / .txt 笔记；隐藏文件、node_modules 等目录不会出现。",
  ],
  ["bullet", "从侧栏移除文件夹只是不再显示，不会删除磁盘上的任何文件。"],
  ["toggle", "常用快捷键", { collapsed: true, childrenText: SHORTCUT_LINES.join("\n") }],
  ["paragraph", "这篇文档可以随意修改或删除。"],
];

export function seed_store(): BrowserWorkspaceStore {
  const now = new Date().toISOString();
  return {
    pages: [
      {
        id: WELCOME_PAGE_ID,
        parentId: null,
        title: WELCOME_TITLE,
        icon: "🏠",
        cover: null,
        pageType: "doc",
        isFavorite: false,
        isTrashed: false,
        sortOrder: 0,
        createdAt: now,
        updatedAt: now,
      },
    ],
    blocks: WELCOME_BLOCKS.map(([type, content, props], index) =>
      make_block(WELCOME_PAGE_ID, index, type, content, props),
    ),
    pageLinks: [],
    dbMeta: {},
    dbColumns: [],
    dbRows: [],
    settings: {
      theme: "light",
      fontStyle: "sans",
      fullWidth: "true",
      "appearance.adaptiveWidth": "true",
    },
  };
}
