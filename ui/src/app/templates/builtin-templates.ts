// The seven built-in templates as the template centre shows them; the back end writes their
// content when a page is created with their id.

export interface BuiltinTemplate {
  id: string;
  title: string;
  icon: string;
  pageType: "doc" | "database";
  category: string;
  summary: string;
  bullets: readonly [string, string, string];
}

const DOC = "文档模板";
const DATABASE = "数据库模板";

export const BUILTIN_TEMPLATES: readonly BuiltinTemplate[] = [
  {
    id: "meeting-notes",
    title: "团队周会纪要",
    icon: "📝",
    pageType: "doc",
    category: DOC,
    summary: "结构化记录参会人员、核心议程讨论结论与可追踪的待办行动项。",
    bullets: [
      "📅 顶部参会信息与日期标注栏 (Callout)",
      "📌 核心议程与关键决议无序列表",
      "✅ 负责人明确的复选待办清单 (Todo)",
    ],
  },
  {
    id: "product-roadmap",
    title: "产品路线图",
    icon: "🗺️",
    pageType: "database",
    category: DATABASE,
    summary: "覆盖需求规划、研发进度、优先级分级与目标上线日期的多维数据库。",
    bullets: [
      "📊 预置表格、看板、画廊三种视图随时切换",
      "🏷️ 内置状态 (Todo / 进行中 / 已完成) 与 P0-P2 优先级标签",
      "🔗 每一行记录均可一键展开为完整子文档页面",
    ],
  },
  {
    id: "task-hub",
    title: "任务管理看板",
    icon: "✅",
    pageType: "database",
    category: DATABASE,
    summary: "敏捷个人与团队任务面板，支持拖拽卡片跨列流转更新任务状态。",
    bullets: [
      "🗂️ 默认开启看板分组视图，直观呈现待办与进行中事项",
      "🔍 支持按状态、优先级快速筛选与排序",
      "⚡ 底部自动统计完成率与任务计数",
    ],
  },
  {
    id: "eng-spec",
    title: "技术方案设计 RFC",
    icon: "⚙️",
    pageType: "doc",
    category: DOC,
    summary: "适用于架构演进、接口契约评审、核心代码示意与风险评估。",
    bullets: [
      "🛠️ 评审状态提示块与背景目标拆解",
      "💻 内置语法代码块与架构接口示例",
      "📋 风险等级与回滚预案对比表格",
    ],
  },
  {
    id: "reading-list",
    title: "阅读书单与笔记",
    icon: "📚",
    pageType: "database",
    category: DATABASE,
    summary: "沉淀书籍、深度长文与技术论文阅读进度及星级推荐指数。",
    bullets: [
      "🖼️ 预置画廊卡片视图与在读状态管理",
      "⭐ 五星推荐度单选属性与完成归档标记",
      "📝 点击任意书目可关联深度读书笔记子页面",
    ],
  },
  {
    id: "weekly-journal",
    title: "每周复盘与计划",
    icon: "🗓️",
    pageType: "doc",
    category: DOC,
    summary: "用简洁清晰的周度回顾框架梳理本周高光收获、反思与下周聚焦事项。",
    bullets: [
      "✨ 本周高光成果 Wins 记录区",
      "🧩 挑战反思引用块与经验沉淀",
      "🎯 下周最重要的三件事 (Top 3 Todos)",
    ],
  },
  {
    id: "cornell-notes",
    title: "康奈尔深度读书笔记",
    icon: "📖",
    pageType: "doc",
    category: DOC,
    summary: "经典的「线索提问 · 核心摘录 · 总结转化」康奈尔笔记结构，把阅读真正沉淀为知识与行动。",
    bullets: [
      "📚 顶部书目元信息卡（作者、阅读进度与一句话核心命题）",
      "🧭 线索栏（Cue）与笔记栏（Notes）双栏对照表格 + 原文精摘",
      "🎯 读后总结（Summary）、[[双向链接]] 串联与落地行动清单",
    ],
  },
];

export const CUSTOM_TEMPLATE_PREFIX = "custom:";

export function page_type_label(pageType: string): string {
  return pageType === "database" ? DATABASE : DOC;
}
