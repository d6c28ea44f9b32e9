// The five built-in themes and five built-in snippets, seeded once into the plugin folders.
#include <algorithm>

#include "plugins/plugin_files.h"

namespace quirlo {
namespace {

// One row of the theme table below. Rows are filled by position, so reordering these fields means
// reordering every row. The pointers refer to string literals, which live as long as the program
// and need no owner.
struct BuiltinTheme {
  const char* id;
  const char* name;
  // The rows use "light", "dark" and "sepia".
  const char* base_mode;
  const char* description;
  // Values are matched to tokens by index alone. Adding a token in the middle of the order shifts
  // every later value in all five rows, and the compiler won't notice, since colours, a font list
  // and a corner size are all strings here. Each row writes twenty values; if kTokenCount grows
  // beyond that, the unwritten tail silently becomes nullopt. A nullopt means the theme sets no
  // value, which differs from an empty string.
  std::array<std::optional<std::string>, kTokenCount> tokens;
  // Extra rules beyond the tokens. Several repeat a colour from the same row, such as #bd93f9 in
  // "dracula-dark" and #434c5e in "nord-dark", so recolouring a theme means changing both places.
  const char* css;
};

// Built on the first call and kept until the program ends, so the returned reference stays valid.
// A function-local static is initialised once even when threads race to it, and it does not depend
// on the order in which globals of other sources are set up.
const std::array<BuiltinTheme, 5>& builtin_theme_table() {
  static const std::array<BuiltinTheme, 5> table = {{
      {"github-tech",
       "GitHub 经典技术白",
       "light",
       "清爽现代的 GitHub 技术文档风格，带有经典 H1/H2 标题底部分割线与高对比代码高亮。",
       {"#ffffff",    "#f6f8fa",    "#f6f8fa",    "#eaeef2",
        "#ffffff",    "#24292f",    "#57606a",    "#8c959f",
        "#d0d7de",    "#0969da",    "#cf222e",    "rgba(175, 184, 193, 0.2)",
        "#f6f8fa",    "#f6f8fa",    "#ddf4ff",    "rgba(9, 105, 218, 0.18)",
        std::nullopt, std::nullopt, std::nullopt, "6px"},
       ".nb-editor-h1, .nb-editor-h2 {\n"
       "  padding-bottom: 0.28em;\n"
       "  border-bottom: 1px solid var(--border-color, #d0d7de);\n"
       "}"},
      {"dracula-dark",
       "Dracula 暗夜极客紫",
       "dark",
       "深受开发者喜爱的 Dracula 暗夜紫配色，柔和低眩光且行内代码色彩层次鲜明。",
       {"#282a36",
        "#21222c",
        "#21222c",
        "#343746",
        "#2f3241",
        "#f8f8f2",
        "#cfd2e6",
        "#6272a4",
        "#44475a",
        "#bd93f9",
        "#ff79c6",
        "rgba(255, 121, 198, 0.14)",
        "#1e1f29",
        "#313445",
        "rgba(189, 147, 249, 0.12)",
        "rgba(189, 147, 249, 0.28)",
        std::nullopt,
        std::nullopt,
        std::nullopt,
        "8px"},
       ".nb-editor-quote-wrap, .nb-editor-quote {\n"
       "  border-left-color: #bd93f9;\n"
       "}"},
      {"nord-dark",
       "Nord 极地冰川蓝",
       "dark",
       "源自北极冰川的冷峻低饱和暗色主题，适合长时间沉浸式架构设计与技术写作。",
       {"#2e3440",
        "#272c36",
        "#272c36",
        "#3b4252",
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
        "rgba(129, 161, 193, 0.14)",
        "rgba(136, 192, 208, 0.25)",
        std::nullopt,
        std::nullopt,
        std::nullopt,
        "8px"},
       ".nb-editor-code-wrap {\n"
       "  border-color: #434c5e;\n"
       "}"},
      {"ink-editorial",
       "墨韵书卷 (东方人文)",
       "sepia",
       "温润宣纸底色配朱砂点缀与人文衬线标题，兼具古籍书卷质感与现代阅读体验。",
       {"#faf6ee",
        "#f2ecdf",
        "#f2ecdf",
        "#e9e0ce",
        "#fffdf8",
        "#2b2623",
        "#5c534c",
        "#8d8278",
        "#dfd5c3",
        "#b83b2a",
        "#b83b2a",
        "rgba(184, 59, 42, 0.09)",
        "#f3ede1",
        "#efe7d6",
        "#f4ece0",
        "rgba(184, 59, 42, 0.18)",
        std::nullopt,
        R"("Noto Serif CJK SC", "Noto Serif SC", "Source Han Serif SC", "Songti SC", Georgia, serif)",
        std::nullopt,
        "6px"},
       ".nb-editor-h1, .nb-editor-h2, .nb-editor-h3, .nb-page-title-input, .page-title-input {\n"
       "  font-family: var(--font-serif, \"Noto Serif CJK SC\", \"Noto Serif SC\", \"Songti SC\", "
       "Georgia, serif);\n"
       "  letter-spacing: 0.02em;\n"
       "}"},
      {"meadow-green",
       "清风豆沙护眼绿",
       "light",
       "柔和草木豆沙绿护眼底色，降低日间白屏眩光，缓解长篇写作与审阅视觉疲劳。",
       {"#edf5ee",    "#e3eee5",    "#e3eee5",    "#d5e5d8",
        "#f5faf6",    "#243328",    "#496150",    "#728c79",
        "#c5dac9",    "#2e7d5b",    "#1f6347",    "rgba(46, 125, 91, 0.12)",
        "#e2ede4",    "#dfece1",    "#e1f0e5",    "rgba(46, 125, 91, 0.2)",
        std::nullopt, std::nullopt, std::nullopt, "8px"},
       ".nb-editor-callout-wrap, .nb-editor-callout {\n"
       "  border-left: 3px solid #2e7d5b;\n"
       "}"},
  }};
  return table;
}

}  // namespace

// Repeats the ids of builtin_theme_table by hand, and the two must agree: builtin_themes reads the
// table, but is_builtin_plugin_id reads this list, so a theme added to the table alone would not
// be recognised as built in. Keep the size equal to the number of ids too, because a spare slot
// would hold a null pointer, which cannot be compared with a string_view.
const std::array<const char*, 5> kBuiltinThemeIds = {"github-tech", "dracula-dark", "nord-dark",
                                                     "ink-editorial", "meadow-green"};

// In "academic-numbering" each heading resets the counter one level down, so the first h2 under
// the second h1 shows "2.1"; an empty heading still counts but displays no number. In
// "mac-code-window" one 11px dot casts two shadows, at 18px and 36px. Shadows take no layout
// space, so the 44px margin makes room: the last dot ends at 47px and the margin at 55px.
const std::array<BuiltinSnippet, 5> kBuiltinSnippets = {{
    {"colorful-headings", "多彩分级标题侧边条",
     "为 H1 / H2 / H3 标题添加鲜明的彩色左侧导引条与柔和底纹，章节层级一目了然。",
     ".nb-editor-h1 {\n"
     "  border-left: 4px solid var(--accent-color, #2383e2);\n"
     "  padding-left: 12px;\n"
     "  background: linear-gradient(90deg, color-mix(in srgb, var(--accent-color, #2383e2) 9%, "
     "transparent), transparent 72%);\n"
     "  border-radius: 0 6px 6px 0;\n"
     "}\n"
     ".nb-editor-h2 {\n"
     "  border-left: 3.5px solid #10b981;\n"
     "  padding-left: 10px;\n"
     "}\n"
     ".nb-editor-h3 {\n"
     "  border-left: 3px solid #f59e0b;\n"
     "  padding-left: 9px;\n"
     "}"},
    {"academic-numbering", "学术文档标题自动编号",
     "使用纯 CSS 计数器自动为正文标题生成 1. / 1.1 / 1.1.1 多级学术规范编号。",
     ".nb-editor-root {\n"
     "  counter-reset: nb-sec-h1;\n"
     "}\n"
     ".nb-editor-h1 {\n"
     "  counter-reset: nb-sec-h2;\n"
     "  counter-increment: nb-sec-h1;\n"
     "}\n"
     ".nb-editor-h1:not(:empty)::before {\n"
     "  content: counter(nb-sec-h1) \". \";\n"
     "  color: var(--accent-color, #2383e2);\n"
     "  font-variant-numeric: tabular-nums;\n"
     "  margin-right: 4px;\n"
     "}\n"
     ".nb-editor-h2 {\n"
     "  counter-reset: nb-sec-h3;\n"
     "  counter-increment: nb-sec-h2;\n"
     "}\n"
     ".nb-editor-h2:not(:empty)::before {\n"
     "  content: counter(nb-sec-h1) \".\" counter(nb-sec-h2) \" \";\n"
     "  color: var(--accent-color, #2383e2);\n"
     "  font-variant-numeric: tabular-nums;\n"
     "  margin-right: 4px;\n"
     "}\n"
     ".nb-editor-h3 {\n"
     "  counter-increment: nb-sec-h3;\n"
     "}\n"
     ".nb-editor-h3:not(:empty)::before {\n"
     "  content: counter(nb-sec-h1) \".\" counter(nb-sec-h2) \".\" counter(nb-sec-h3) \" \";\n"
     "  color: var(--accent-color, #2383e2);\n"
     "  font-variant-numeric: tabular-nums;\n"
     "  margin-right: 4px;\n"
     "}"},
    {"dot-grid-canvas", "工程师点阵网格信纸背景",
     "为编辑画布铺设细腻的工程手账点阵网格底纹，兼顾极客美感与视觉对齐感。",
     ".nb-page-scroll,\n"
     ".nb-editor-source-pane,\n"
     ".page-scroll-container,\n"
     ".nb-source-editor-root {\n"
     "  background-image: radial-gradient(color-mix(in srgb, var(--text-muted, #8b949e) 24%, "
     "transparent) 1px, transparent 1px);\n"
     "  background-size: 20px 20px;\n"
     "}"},
    {"mac-code-window", "Mac 窗口三色圆点代码块",
     "为代码块顶部工具栏添加经典 macOS 红黄绿三色窗口圆点装饰与立体卡片感。",
     ".nb-editor-code-topbar::before {\n"
     "  content: \"\";\n"
     "  display: inline-block;\n"
     "  width: 11px;\n"
     "  height: 11px;\n"
     "  border-radius: 50%;\n"
     "  background: #ff5f57;\n"
     "  box-shadow: 18px 0 0 #febc2e, 36px 0 0 #28c840;\n"
     "  margin-right: 44px;\n"
     "  flex-shrink: 0;\n"
     "}\n"
     ".nb-editor-code-wrap {\n"
     "  box-shadow: 0 6px 20px rgba(0, 0, 0, 0.08);\n"
     "}"},
    {"compact-dense-table", "高密度斑马纹技术表格",
     "紧凑单元格内边距、交替斑马纹底色与高辨识度表头，适合大型接口与架构映射表。",
     ".nb-editor-table th,\n"
     ".nb-editor-table td {\n"
     "  padding: 6px 10px !important;\n"
     "  font-size: 0.92em;\n"
     "}\n"
     ".nb-editor-table tbody tr:nth-child(even) td {\n"
     "  background: color-mix(in srgb, var(--bg-secondary, #f7f7f5) 65%, transparent);\n"
     "}"},
}};

// Builds a fresh list on each call, in table order, so a caller may change its records without
// touching the shared table.
std::vector<ThemeDiskFile> builtin_themes() {
  std::vector<ThemeDiskFile> themes;
  for (const BuiltinTheme& entry : builtin_theme_table()) {
    ThemeDiskFile file;
    file.id = entry.id;
    file.name = entry.name;
    file.author = "Quirlo Official";
    file.description = entry.description;
    file.base_mode = entry.base_mode;
    file.builtin = true;
    // Copies the whole array, gaps included, so a token the theme leaves unset is still unset in
    // the record.
    file.tokens.values = entry.tokens;
    file.custom_css = entry.css;
    // A constant rather than the clock, so repeated calls give identical records. It does not
    // follow edits to the table by itself.
    file.updated_at = "2026-11-14T00:00:00Z";
    themes.push_back(std::move(file));
  }
  return themes;
}

// Exact and case-sensitive: "nord-dark" matches, "Nord-Dark" and an empty id do not. Themes and
// snippets are answered alike, so a true result does not tell which kind the id belongs to.
bool is_builtin_plugin_id(std::string_view id) {
  // Comparing a string_view with the pointer compares characters, not addresses, so an id read
  // from elsewhere matches as well.
  return std::ranges::any_of(kBuiltinThemeIds, [id](const char* known) { return id == known; }) ||
         std::ranges::any_of(kBuiltinSnippets,
                             [id](const BuiltinSnippet& snippet) { return id == snippet.id; });
}

}  // namespace quirlo
