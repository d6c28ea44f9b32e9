// The ten style plugins every browser store starts with (all switched off).
import type { StylePlugin } from "../types";

const TOKEN_NAMES = [
  "bgPrimary",
  "bgSecondary",
  "bgSidebar",
  "bgHover",
  "bgElevated",
  "textPrimary",
  "textSecondary",
  "textMuted",
  "borderColor",
  "accentColor",
  "codeInlineColor",
  "codeInlineBg",
  "codeBlockBg",
  "tableHeaderBg",
  "calloutBg",
  "selectionBg",
  "radiusMd",
] as const;

type Row = [string, string, string, string, string[], string];

const THEMES: Row[] = [
  [
    "github-tech",
    "GitHub 经典技术白",
    "light",
    "清爽严谨的 GitHub 文档视觉体系，带 H1/H2 章节底部分隔线与柔和代码块底色",
    [
      "#ffffff",
      "#f6f8fa",
      "#f6f8fa",
      "rgba(31, 35, 40, 0.06)",
      "#ffffff",
      "#24292f",
      "#57606a",
      "#6e7781",
      "#d0d7de",
      "#0969da",
      "#cf222e",
      "rgba(175, 184, 193, 0.2)",
      "#f6f8fa",
      "#f6f8fa",
      "#ddf4ff",
      "rgba(9, 105, 218, 0.18)",
      "6px",
    ],
    ".nb-editor-h1, .nb-editor-h2 {\n  padding-bottom: 0.28em;\n  border-bottom: 1px solid var(--border-color);\n}",
  ],
  [
    "dracula-dark",
    "Dracula 暗夜极客紫",
    "dark",
    "经典 Dracula 极客暗色配色，高对比紫粉语法点缀，夜间编码与架构设计首选",
    [
      "#282a36",
      "#21222c",
      "#21222c",
      "rgba(248, 248, 242, 0.07)",
      "#313442",
      "#f8f8f2",
      "#c5c8d9",
      "#8be9fd",
      "#44475a",
      "#bd93f9",
      "#ff79c6",
      "rgba(255, 121, 198, 0.14)",
      "#1e1f29",
      "#21222c",
      "rgba(189, 147, 249, 0.12)",
      "rgba(189, 147, 249, 0.28)",
      "8px",
    ],
    "",
  ],
  [
    "nord-dark",
    "Nord 极地冰川蓝",
    "dark",
    "北欧极地冷峻蓝灰调，柔和低眩光对比度，长时间沉浸阅读不刺眼",
    [
      "#2e3440",
      "#272c36",
      "#272c36",
      "rgba(236, 239, 244, 0.06)",
      "#3b4252",
      "#eceff4",
      "#d8dee9",
      "#81a1c1",
      "#434c5e",
      "#88c0d0",
      "#a3be8c",
      "rgba(136, 192, 208, 0.14)",
      "#242933",
      "#3b4252",
      "rgba(136, 192, 208, 0.12)",
      "rgba(136, 192, 208, 0.26)",
      "8px",
    ],
    "",
  ],
  [
    "ink-editorial",
    "墨韵书卷 (东方人文)",
    "sepia",
    "温润宣纸底色配朱砂印泥点缀与人文衬线标题，适合深度长文、读书笔记与随笔创作",
    [
      "#faf6ee",
      "#f2ecdf",
      "#f2ecdf",
      "rgba(43, 38, 35, 0.05)",
      "#fffcf6",
      "#2b2623",
      "#5e554d",
      "#8c8177",
      "rgba(43, 38, 35, 0.12)",
      "#b83b2a",
      "#b83b2a",
      "rgba(184, 59, 42, 0.09)",
      "#f3ede2",
      "#f2ecdf",
      "#f5efe2",
      "rgba(184, 59, 42, 0.18)",
      "6px",
    ],
    ".nb-editor-h1, .nb-editor-h2, .nb-editor-h3, .nb-page-title-input {\n  font-family: var(--font-serif, Georgia, serif);\n  letter-spacing: 0.01em;\n}",
  ],
  [
    "meadow-green",
    "清风豆沙护眼绿",
    "light",
    "柔和鼠尾草豆沙绿纸面，缓解屏幕蓝光疲劳，适合全天候知识整理",
    [
      "#edf5ee",
      "#e3eee5",
      "#e3eee5",
      "rgba(36, 51, 40, 0.06)",
      "#f5faf6",
      "#243328",
      "#4b6352",
      "#748c7b",
      "rgba(36, 51, 40, 0.12)",
      "#2e7d5b",
      "#1f6848",
      "rgba(46, 125, 91, 0.12)",
      "#e4efe6",
      "#e3eee5",
      "#e1efe4",
      "rgba(46, 125, 91, 0.2)",
      "8px",
    ],
    "",
  ],
];

const SNIPPETS: [string, string, string, string][] = [
  [
    "colorful-headings",
    "多彩分级标题侧边条",
    "为 H1 / H2 / H3 标题添加鲜明的左侧彩色竖条与微底色，一眼区分文档层级结构",
    ".nb-editor-h1 {\n  border-left: 4px solid var(--accent-color);\n  padding-left: 12px;\n  background: linear-gradient(90deg, color-mix(in srgb, var(--accent-color) 9%, transparent), transparent 72%);\n  border-radius: 0 6px 6px 0;\n}\n.nb-editor-h2 {\n  border-left: 3.5px solid #0f9d58;\n  padding-left: 10px;\n  background: linear-gradient(90deg, rgba(15, 157, 88, 0.08), transparent 72%);\n}\n.nb-editor-h3 {\n  border-left: 3px solid #e67c23;\n  padding-left: 9px;\n}",
  ],
  [
    "academic-numbering",
    "学术文档标题自动编号 (1. / 1.1 / 1.1.1)",
    "基于纯 CSS 计数器自动为 H1 / H2 / H3 生成严谨的多级章节序号，无需手写维护",
    '.nb-editor-root { counter-reset: nb-h1; }\n.nb-editor-h1 { counter-reset: nb-h2; }\n.nb-editor-h2 { counter-reset: nb-h3; }\n.nb-editor-h1::before { counter-increment: nb-h1; content: counter(nb-h1) ". "; color: var(--accent-color); font-variant-numeric: tabular-nums; }\n.nb-editor-h2::before { counter-increment: nb-h2; content: counter(nb-h1) "." counter(nb-h2) " "; color: var(--accent-color); font-variant-numeric: tabular-nums; }\n.nb-editor-h3::before { counter-increment: nb-h3; content: counter(nb-h1) "." counter(nb-h2) "." counter(nb-h3) " "; color: var(--text-secondary); font-variant-numeric: tabular-nums; }',
  ],
  [
    "dot-grid-canvas",
    "工程师点阵网格信纸背景",
    "在编辑画布铺设细腻低对比度手帐点阵网格，提升架构草图与技术笔记质感",
    ".nb-page-scroller {\n  background-image: radial-gradient(circle, var(--border-strong, var(--border-color)) 1px, transparent 1px);\n  background-size: 20px 20px;\n}",
  ],
  [
    "mac-code-window",
    "Mac 窗口三色圆点代码块",
    "为代码块顶部工具栏注入 macOS 红黄绿窗口圆点装饰与精致立体阴影",
    '.nb-editor-code-wrap {\n  border-radius: 10px;\n  box-shadow: 0 6px 18px rgba(0, 0, 0, 0.12);\n}\n.nb-editor-code-toolbar::before {\n  content: "";\n  width: 11px;\n  height: 11px;\n  border-radius: 50%;\n  background: #ff5f56;\n  box-shadow: 18px 0 0 #ffbd2e, 36px 0 0 #27c93f;\n  margin-right: 44px;\n}',
  ],
  [
    "compact-dense-table",
    "高密度斑马纹技术表格",
    "紧凑化数据表格内边距并启用奇偶行交替斑马纹底色，适合大型接口字典与配置表",
    ".nb-editor-table td, .nb-editor-table th {\n  padding: 5px 10px;\n  font-size: 13px;\n}\n.nb-editor-table tbody tr:nth-child(even) {\n  background: var(--bg-hover);\n}",
  ],
];

const COMMON = {
  author: "Quirlo Official",
  version: "1.0.0",
  enabled: false,
  builtin: true,
  updatedAt: "2026-11-14T18:00:00.000Z",
};

export function builtin_style_plugins(
  themesDir: string,
  snippetsDir: string,
  join: (a: string, b: string) => string,
): StylePlugin[] {
  const themes = THEMES.map(([id, name, baseMode, description, values, customCss]): StylePlugin => {
    const tokens: Record<string, string> = {};
    TOKEN_NAMES.forEach((token, index) => (tokens[token] = values[index] ?? ""));
    const fileName = `${id}.quirlo-theme.json`;
    return {
      ...COMMON,
      id,
      kind: "theme",
      name,
      baseMode,
      description,
      fileName,
      filePath: join(themesDir, fileName),
      tokens,
      customCss,
    };
  });
  const snippets = SNIPPETS.map(([id, name, description, customCss]): StylePlugin => {
    const fileName = `${id}.css`;
    return {
      ...COMMON,
      id,
      kind: "snippet",
      name,
      baseMode: "light",
      description,
      fileName,
      filePath: join(snippetsDir, fileName),
      tokens: {},
      customCss,
    };
  });
  return [...themes, ...snippets];
}
