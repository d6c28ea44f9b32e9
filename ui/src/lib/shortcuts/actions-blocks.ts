import type { ActionEntry } from "./types";

export const TURN_INTO_ACTIONS: readonly ActionEntry[] = [
  {
    id: "block.turnInto.paragraph",
    label: "转换为正文段落",
    keys: "Ctrl+0",
    description: "把当前块转换为普通正文段落",
  },
  {
    id: "block.turnInto.heading1",
    label: "转换为一级标题 (H1)",
    keys: "Ctrl+1",
    description: "把当前块转换为一级标题",
  },
  {
    id: "block.turnInto.heading2",
    label: "转换为二级标题 (H2)",
    keys: "Ctrl+2",
    description: "把当前块转换为二级标题",
  },
  {
    id: "block.turnInto.heading3",
    label: "转换为三级标题 (H3)",
    keys: "Ctrl+3",
    description: "把当前块转换为三级标题",
  },
  {
    id: "block.turnInto.todo",
    label: "转换为待办事项 (To-do)",
    keys: "Ctrl+Alt+4",
    description: "把当前块转换为可勾选的待办事项",
  },
  {
    id: "block.turnInto.bullet",
    label: "转换为无序列表 (Bullet)",
    keys: "Ctrl+Shift+]",
    description: "把当前块转换为无序列表项",
  },
  {
    id: "block.turnInto.numbered",
    label: "转换为有序列表 (Numbered)",
    keys: "Ctrl+Shift+[",
    description: "把当前块转换为有序列表项",
  },
  {
    id: "block.turnInto.toggle",
    label: "转换为折叠列表 (Toggle)",
    keys: "Ctrl+Alt+7",
    description: "把当前块转换为可展开收起的折叠列表",
  },
  {
    id: "block.turnInto.code",
    label: "转换为代码块 (Code)",
    keys: "Ctrl+Shift+K",
    description: "把当前块转换为代码块",
  },
  {
    id: "block.turnInto.quote",
    label: "转换为引用块 (Quote)",
    keys: "Ctrl+Shift+Q",
    description: "把当前块转换为引用块",
  },
  {
    id: "block.turnInto.callout",
    label: "转换为高亮提示块 (Callout)",
    keys: "Ctrl+Alt+C",
    description: "把当前块转换为带图标的高亮提示块",
  },
  {
    id: "block.turnInto.mermaid",
    label: "转换为 Mermaid 图表",
    keys: "Ctrl+Alt+M",
    description: "把当前块转换为 Mermaid 图表块",
  },
  {
    id: "block.turnInto.math",
    label: "转换为数学公式 (KaTeX)",
    keys: "Ctrl+Shift+M",
    description: "把当前块转换为 KaTeX 数学公式块",
  },
  {
    id: "block.turnInto.table",
    label: "转换为数据表格 (Table)",
    keys: "Ctrl+T",
    description: "把当前块转换为数据表格",
  },
  {
    id: "block.turnInto.divider",
    label: "转换为分割线 (Divider)",
    keys: "Ctrl+Alt+D",
    description: "把当前块转换为分割线",
  },
  {
    id: "block.turnInto.image",
    label: "转换为图片块 (Image)",
    keys: "",
    description: "把当前块转换为图片块",
  },
  {
    id: "block.turnInto.bookmark",
    label: "转换为网页书签 (Bookmark)",
    keys: "",
    description: "把当前块转换为网页书签卡片",
  },
  {
    id: "block.turnInto.embed",
    label: "转换为视频 / 网页内嵌 (Embed)",
    keys: "",
    description: "把当前块转换为视频或网页内嵌块",
  },
];

export const BLOCK_ACTIONS: readonly ActionEntry[] = [
  {
    id: "block.openMenu",
    label: "打开当前块操作与转换菜单",
    keys: "Ctrl+.",
    description: "打开当前块的操作菜单，可转换类型、复制、移动或删除",
  },
  {
    id: "block.duplicate",
    label: "复制当前块到下方 (Duplicate)",
    keys: "Ctrl+D",
    description: "在当前块下方插入一份内容相同的副本",
  },
  {
    id: "block.moveUp",
    label: "将当前块上移一行",
    keys: "Alt+ArrowUp",
    description: "把当前块与上一个块交换位置",
  },
  {
    id: "block.moveDown",
    label: "将当前块下移一行",
    keys: "Alt+ArrowDown",
    description: "把当前块与下一个块交换位置",
  },
  {
    id: "block.delete",
    label: "删除当前聚焦块",
    keys: "Ctrl+Shift+Backspace",
    description: "删除光标所在的块",
  },
  {
    id: "block.insertBelow",
    label: "在下方插入新正文块",
    keys: "Ctrl+Enter",
    description: "在当前块下方插入一个空白正文块",
  },
  {
    id: "block.color.default",
    label: "块背景色：恢复默认无底色",
    keys: "",
    description: "去掉当前块的背景色",
  },
  {
    id: "block.color.gray",
    label: "块背景色：柔和灰 (Gray)",
    keys: "",
    description: "把当前块的背景设为柔和灰",
  },
  {
    id: "block.color.brown",
    label: "块背景色：暖棕褐 (Brown)",
    keys: "",
    description: "把当前块的背景设为暖棕褐",
  },
  {
    id: "block.color.yellow",
    label: "块背景色：琥珀黄 (Yellow)",
    keys: "",
    description: "把当前块的背景设为琥珀黄",
  },
  {
    id: "block.color.green",
    label: "块背景色：森系绿 (Green)",
    keys: "",
    description: "把当前块的背景设为森系绿",
  },
  {
    id: "block.color.blue",
    label: "块背景色：晴空蓝 (Blue)",
    keys: "",
    description: "把当前块的背景设为晴空蓝",
  },
  {
    id: "block.color.purple",
    label: "块背景色：丁香紫 (Purple)",
    keys: "",
    description: "把当前块的背景设为丁香紫",
  },
  {
    id: "block.color.red",
    label: "块背景色：珊瑚红 (Red)",
    keys: "",
    description: "把当前块的背景设为珊瑚红",
  },
];

export const INLINE_FORMAT_ACTIONS: readonly ActionEntry[] = [
  { id: "format.bold", label: "文本加粗 (Bold)", keys: "Ctrl+B", description: "把选中的文字加粗" },
  {
    id: "format.italic",
    label: "文本斜体 (Italic)",
    keys: "Ctrl+I",
    description: "把选中的文字设为斜体",
  },
  {
    id: "format.underline",
    label: "文本下划线 (Underline)",
    keys: "Ctrl+U",
    description: "给选中的文字加下划线",
  },
  {
    id: "format.strike",
    label: "文本删除线 (Strikethrough)",
    keys: "Alt+Shift+5",
    description: "给选中的文字加删除线",
  },
  {
    id: "format.code",
    label: "行内代码胶囊 (Inline Code)",
    keys: "Ctrl+Shift+`",
    description: "把选中的文字标记为行内代码",
  },
  {
    id: "format.highlight",
    label: "荧光笔高亮标记 (Highlight)",
    keys: "Ctrl+Shift+H",
    description: "用荧光笔高亮选中的文字",
  },
];
