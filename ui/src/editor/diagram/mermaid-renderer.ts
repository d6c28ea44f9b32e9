// One render queue for the whole window: the diagram library keeps global state (configuration,
// temporary elements, ids), so diagrams are parsed and drawn strictly one after another.

export type DiagramTheme = "light" | "dark" | "sepia";

/** The parts of the diagram library the renderer uses. */
export interface MermaidLibrary {
  initialize(config: Record<string, unknown>): void;
  parse(text: string): Promise<unknown>;
  render(id: string, text: string): Promise<{ svg: string }>;
}

const FONT_FAMILY =
  'Inter, -apple-system, BlinkMacSystemFont, "PingFang SC", "Microsoft YaHei", "Noto Sans CJK SC", sans-serif';

const THEME_SETTINGS: Record<DiagramTheme, Record<string, unknown>> = {
  light: { theme: "default", darkMode: false, themeVariables: {} },
  dark: {
    theme: "dark",
    darkMode: true,
    themeVariables: {
      primaryColor: "#1f2937",
      primaryTextColor: "#f3f4f6",
      primaryBorderColor: "#60a5fa",
      lineColor: "#9ca3af",
      secondaryColor: "#1e293b",
      tertiaryColor: "#111827",
      clusterBkg: "rgba(30, 41, 59, 0.72)",
      clusterBorder: "#475569",
      edgeLabelBackground: "#1f2937",
    },
  },
  sepia: {
    theme: "base",
    darkMode: false,
    themeVariables: {
      primaryColor: "#f3ead8",
      primaryTextColor: "#3d352b",
      primaryBorderColor: "#b59a74",
      lineColor: "#78664e",
      secondaryColor: "#ebe0cb",
      tertiaryColor: "#f8f2e6",
      clusterBkg: "#f7f0e2",
      clusterBorder: "#cbb594",
      edgeLabelBackground: "#f6efe2",
    },
  },
};

export function mermaid_config(theme: DiagramTheme): Record<string, unknown> {
  return {
    startOnLoad: false,
    securityLevel: "strict",
    htmlLabels: true,
    suppressErrorRendering: true,
    fontFamily: FONT_FAMILY,
    flowchart: { htmlLabels: true, useMaxWidth: true, curve: "basis", padding: 14 },
    sequence: { useMaxWidth: true },
    gantt: { useMaxWidth: true },
    ...THEME_SETTINGS[theme],
  };
}

/** "dark" or "sepia" when the root element says so by `data-theme` or class, else "light". */
export function document_theme(root: Element): DiagramTheme {
  const named = root.getAttribute("data-theme");
  if (named === "dark" || root.classList.contains("theme-dark")) return "dark";
  if (named === "sepia" || root.classList.contains("theme-sepia")) return "sepia";
  return "light";
}

const FALLBACK_ERROR = "Mermaid 语法解析失败，请检查节点括号或箭头格式";

function message_of(error: unknown): string {
  if (typeof error === "string") return error;
  if (typeof error === "object" && error !== null && "message" in error) {
    if (typeof error.message === "string") return error.message;
  }
  return "";
}

/** The first three lines of the library's message, or a general hint when it has none. */
export function mermaid_error_text(error: unknown): string {
  const text = message_of(error).split(/\r?\n/).slice(0, 3).join("\n").trim();
  return text === "" ? FALLBACK_ERROR : text;
}

export class MermaidRenderer {
  private queue: Promise<unknown> = Promise.resolve();
  private configuredTheme: DiagramTheme | null = null;
  private requests = 0;

  constructor(
    private readonly load: () => Promise<MermaidLibrary>,
    private readonly body: () => HTMLElement | null = () => document.body,
  ) {}

  /** The SVG text of `source`; rejects with the library's error. */
  render(source: string, theme: DiagramTheme): Promise<string> {
    this.requests += 1;
    const id = `nb-mmd-svg-${this.requests}`;
    const run = () => this.draw(id, source.trim(), theme);
    const result = this.queue.then(run, run);
    this.queue = result.catch(() => undefined);
    return result;
  }

  private async draw(id: string, text: string, theme: DiagramTheme): Promise<string> {
    try {
      const library = await this.load();
      if (theme !== this.configuredTheme) {
        library.initialize(mermaid_config(theme));
        this.configuredTheme = theme;
      }
      await library.parse(text);
      const { svg } = await library.render(id, text);
      return svg;
    } finally {
      this.remove_leftovers(id);
    }
  }

  /** The library leaves its measuring containers in the body when drawing fails. */
  private remove_leftovers(id: string): void {
    const body = this.body();
    if (body === null) return;
    for (const child of [...body.children]) {
      if (child.id === id || child.id === `d${id}`) child.remove();
    }
  }
}

/** The window's renderer; the library is loaded on first use so the main bundle stays small. */
export const mermaid_renderer = new MermaidRenderer(() =>
  import("mermaid").then((module): MermaidLibrary => module.default),
);
