// The eight export formats: the dialog lists them with a description, the page menu as chips in
// its own order.

export type ExportFormatId = "md" | "html" | "pdf" | "docx" | "epub" | "png" | "latex" | "opml";

export interface ExportFormat {
  id: ExportFormatId;
  name: string;
  extension: string;
  description: string;
}

export const EXPORT_FORMATS: readonly ExportFormat[] = [
  {
    id: "md",
    name: "Markdown",
    extension: ".md",
    description: "通用纯文本，可在任何笔记软件里打开",
  },
  { id: "html", name: "网页", extension: ".html", description: "单个网页文件，图片一并内嵌" },
  { id: "pdf", name: "PDF", extension: ".pdf", description: "通过打印另存为 PDF，适合分享和打印" },
  { id: "docx", name: "Word", extension: ".docx", description: "用 Word、WPS 继续编辑" },
  { id: "epub", name: "电子书", extension: ".epub", description: "带目录，可在阅读器和手机上看" },
  { id: "png", name: "图片", extension: ".png", description: "长页面自动分成多张，方便发群聊" },
  {
    id: "latex",
    name: "LaTeX",
    extension: ".tex",
    description: "用 XeLaTeX 编译排版，公式原样保留",
  },
  {
    id: "opml",
    name: "思维导图 / 大纲",
    extension: ".opml",
    description: "按标题分层，可导入 XMind 等思维导图工具",
  },
];

/** The page menu's chips: its own order, and "思维导图" for the outline format. */
export const MENU_EXPORT_FORMATS: readonly {
  id: ExportFormatId;
  name: string;
  extension: string;
}[] = [
  { id: "pdf", name: "PDF", extension: ".pdf" },
  { id: "opml", name: "思维导图", extension: ".opml" },
  { id: "docx", name: "Word", extension: ".docx" },
  { id: "md", name: "Markdown", extension: ".md" },
  { id: "html", name: "网页", extension: ".html" },
  { id: "png", name: "图片", extension: ".png" },
  { id: "epub", name: "电子书", extension: ".epub" },
  { id: "latex", name: "LaTeX", extension: ".tex" },
];
