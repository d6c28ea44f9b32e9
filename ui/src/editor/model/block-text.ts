// The text rules of blocks: HTML to text, blank content, the plain text stored with each block and
// the code-language names.
import type { BlockProps } from "../../lib/types";

const ZERO_WIDTH_SPACE = /\u200b/g;

/** &nbsp; and the five entities; "&amp;" last, so "&amp;lt;" stays the text "&lt;". */
export function decode_entities(text: string): string {
  return text
    .replace(/&nbsp;/gi, " ")
    .replace(/&lt;/g, "<")
    .replace(/&gt;/g, ">")
    .replace(/&quot;/g, '"')
    .replace(/&#39;/g, "'")
    .replace(/&amp;/g, "&");
}

/** Line breaks and paragraph ends become line feeds, tags go, the five entities are decoded. */
export function html_to_text(html: string): string {
  const text = html
    .replace(/<br\s*\/?>/gi, "\n")
    .replace(/<\/(?:div|p)\s*>/gi, "\n")
    .replace(/<[^>]*>/g, "")
    .replace(ZERO_WIDTH_SPACE, "");
  return decode_entities(text).trim();
}

/** Page links and inline formulas count as content even without text. */
export function is_blank_content(content: string): boolean {
  if (content.includes("data-page-id=") || content.includes("data-latex=")) return false;
  return content === "" || html_to_text(content) === "";
}

const EMPTY_EDITABLE_FORMS = new Set(["<br>", "<br/>", "<br />", "<div><br></div>"]);

/** What a contentEditable element holds when the user emptied it, stored as "". */
export function normalize_empty_html(html: string): string {
  const bare = html.replace(ZERO_WIDTH_SPACE, "").trim();
  return bare === "" || EMPTY_EDITABLE_FORMS.has(bare) ? "" : html;
}

export function prop_text(props: BlockProps, key: string): string {
  const value = props[key];
  return typeof value === "string" ? value : "";
}

function join_present(parts: readonly string[]): string {
  return parts
    .filter((part) => part.trim() !== "")
    .join(" ")
    .trim();
}

function cell_texts(value: unknown): string[] {
  if (!Array.isArray(value)) return [];
  return value.map((cell) => (typeof cell === "string" ? html_to_text(cell) : ""));
}

function table_text(props: BlockProps): string {
  const rows = Array.isArray(props.rows) ? props.rows : [];
  const texts = [...cell_texts(props.headers), ...rows.flatMap((row) => cell_texts(row))];
  return texts.filter((text) => text !== "").join(" ");
}

/** The `plainText` stored with a block: what search, statistics and previews read. */
export function compute_plain_text(type: string, content: string, props: BlockProps): string {
  const text = (key: string) => prop_text(props, key);
  switch (type) {
    case "divider":
    case "ref":
      return "";
    case "code":
    case "math":
    case "mermaid":
      return content;
    case "table":
      return table_text(props);
    case "image": {
      const url = text("url");
      return join_present([text("caption"), /^data:/i.test(url) ? "" : url, text("ocrText")]);
    }
    case "file":
      return text("fileName").trim();
    case "bookmark":
      return join_present([
        text("bookmarkTitle"),
        text("bookmarkDesc"),
        text("bookmarkSite"),
        text("url"),
        text("caption"),
      ]);
    case "embed":
      return join_present([text("embedProvider"), text("caption"), text("url")]);
    default: {
      const title = html_to_text(content);
      const children = type === "toggle" ? text("childrenText").trim() : "";
      if (children === "") return title;
      return title === "" ? children : `${title}\n${children}`;
    }
  }
}

const LANGUAGE_ALIASES: Readonly<Record<string, string>> = {
  ts: "typescript",
  tsx: "typescript",
  js: "javascript",
  jsx: "javascript",
  mjs: "javascript",
  cjs: "javascript",
  rs: "rust",
  py: "python",
  sh: "bash",
  shell: "bash",
  zsh: "bash",
  console: "bash",
  ps1: "powershell",
  pwsh: "powershell",
  yml: "yaml",
  "c++": "cpp",
  cxx: "cpp",
  cc: "cpp",
  hpp: "cpp",
  "c#": "csharp",
  cs: "csharp",
  dotnet: "csharp",
  kt: "kotlin",
  kts: "kotlin",
  rb: "ruby",
  docker: "dockerfile",
  gql: "graphql",
  mmd: "mermaid",
  md: "markdown",
  htm: "html",
  text: "plaintext",
  txt: "plaintext",
  plain: "plaintext",
  "plain text": "plaintext",
};

export function normalize_code_language(language: string | null | undefined): string {
  const lowered = (language ?? "").trim().toLowerCase();
  if (lowered === "") return "plaintext";
  const named = LANGUAGE_ALIASES[lowered] ?? lowered;
  const cleaned = named.replace(/[^a-z0-9_+#.-]/g, "");
  return cleaned === "" ? "plaintext" : cleaned;
}

/** The code block's language menu, in its order. */
export const CODE_LANGUAGES: readonly { value: string; label: string }[] = [
  { value: "mermaid", label: "Mermaid 图表" },
  { value: "java", label: "Java" },
  { value: "kotlin", label: "Kotlin" },
  { value: "scala", label: "Scala" },
  { value: "rust", label: "Rust" },
  { value: "typescript", label: "TypeScript" },
  { value: "javascript", label: "JavaScript" },
  { value: "python", label: "Python" },
  { value: "go", label: "Go" },
  { value: "sql", label: "SQL" },
  { value: "cpp", label: "C++" },
  { value: "c", label: "C" },
  { value: "csharp", label: "C#" },
  { value: "php", label: "PHP" },
  { value: "ruby", label: "Ruby" },
  { value: "swift", label: "Swift" },
  { value: "json", label: "JSON" },
  { value: "yaml", label: "YAML" },
  { value: "xml", label: "XML" },
  { value: "toml", label: "TOML" },
  { value: "ini", label: "INI" },
  { value: "html", label: "HTML" },
  { value: "css", label: "CSS" },
  { value: "bash", label: "Bash / Shell" },
  { value: "powershell", label: "PowerShell" },
  { value: "dockerfile", label: "Dockerfile" },
  { value: "graphql", label: "GraphQL" },
  { value: "markdown", label: "Markdown" },
  { value: "plaintext", label: "Plain Text" },
];
