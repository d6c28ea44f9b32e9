// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import {
  MermaidRenderer,
  document_theme,
  mermaid_config,
  mermaid_error_text,
  type MermaidLibrary,
} from "./mermaid-renderer";

interface Pending {
  resolve: () => void;
  reject: (error: unknown) => void;
}

/** A library whose drawings finish when the test says so, logging every call. */
function fake_library() {
  const log: string[] = [];
  const pending = new Map<string, Pending>();
  const library: MermaidLibrary = {
    initialize(config) {
      log.push(`initialize ${String(config.theme)}`);
    },
    parse(text) {
      log.push(`parse ${text}`);
      return text.startsWith("bad")
        ? Promise.reject(new Error("Parse error\nline 2"))
        : Promise.resolve(true);
    },
    render(id, text) {
      log.push(`render ${id} ${text}`);
      // What the library leaves in the body while it draws.
      const box = document.createElement("div");
      box.id = `d${id}`;
      document.body.append(box);
      return new Promise((resolve, reject) => {
        pending.set(text, { resolve: () => resolve({ svg: `<svg>${text}</svg>` }), reject });
      });
    },
  };
  return { library, log, pending };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("MermaidRenderer", () => {
  it("draws one diagram at a time, in request order, with growing ids", async () => {
    const { library, log, pending } = fake_library();
    const renderer = new MermaidRenderer(() => Promise.resolve(library));
    const first = renderer.render("  graph A  ", "light");
    const second = renderer.render("graph B", "light");
    await settle();
    expect(log).toEqual(["initialize default", "parse graph A", "render nb-mmd-svg-1 graph A"]);
    pending.get("graph A")?.resolve();
    await expect(first).resolves.toBe("<svg>graph A</svg>");
    await settle();
    expect(log.slice(3)).toEqual(["parse graph B", "render nb-mmd-svg-2 graph B"]);
    pending.get("graph B")?.resolve();
    await expect(second).resolves.toBe("<svg>graph B</svg>");
  });

  it("keeps the chain going after a failure and cleans up either way", async () => {
    const { library, log, pending } = fake_library();
    const renderer = new MermaidRenderer(() => Promise.resolve(library));
    const stray = document.createElement("div");
    stray.id = "nb-mmd-svg-2";
    document.body.append(stray);
    const kept = document.createElement("div");
    kept.id = "nb-mmd-svg-20";
    document.body.append(kept);

    const broken = renderer.render("bad", "light");
    const failing = renderer.render("graph F", "light");
    const next = renderer.render("graph G", "light");
    await expect(broken).rejects.toThrow("Parse error");
    await settle();
    pending.get("graph F")?.reject(new Error("draw failed"));
    await expect(failing).rejects.toThrow("draw failed");
    expect(document.getElementById("nb-mmd-svg-2")).toBeNull();
    expect(document.getElementById("dnb-mmd-svg-2")).toBeNull();
    expect(document.getElementById("nb-mmd-svg-20")).not.toBeNull();
    await settle();
    pending.get("graph G")?.resolve();
    await expect(next).resolves.toBe("<svg>graph G</svg>");
    expect(document.getElementById("dnb-mmd-svg-3")).toBeNull();
    expect(log.filter((line) => line.startsWith("initialize"))).toHaveLength(1);
  });

  it("configures the library again only when the theme changes", async () => {
    const { library, log, pending } = fake_library();
    const renderer = new MermaidRenderer(() => Promise.resolve(library));
    const texts = ["graph 1", "graph 2", "graph 3", "graph 4"];
    const themes = ["dark", "dark", "sepia", "light"] as const;
    const results = texts.map((text, index) => renderer.render(text, themes[index] ?? "light"));
    for (const text of texts) {
      await settle();
      pending.get(text)?.resolve();
    }
    await Promise.all(results);
    expect(log.filter((line) => line.startsWith("initialize"))).toEqual([
      "initialize dark",
      "initialize base",
      "initialize default",
    ]);
  });

  it("reports a library that cannot load as a failed drawing", async () => {
    const renderer = new MermaidRenderer(() => Promise.reject(new Error("chunk missing")));
    await expect(renderer.render("graph A", "light")).rejects.toThrow("chunk missing");
  });
});

describe("mermaid_config", () => {
  it("is strict in every theme and carries the theme's variables", () => {
    for (const theme of ["light", "dark", "sepia"] as const) {
      expect(mermaid_config(theme)).toMatchObject({
        startOnLoad: false,
        securityLevel: "strict",
        suppressErrorRendering: true,
      });
    }
    expect(mermaid_config("dark")).toMatchObject({
      theme: "dark",
      darkMode: true,
      themeVariables: { primaryColor: "#1f2937", clusterBkg: "rgba(30, 41, 59, 0.72)" },
    });
    expect(mermaid_config("sepia")).toMatchObject({
      theme: "base",
      themeVariables: { lineColor: "#78664e" },
    });
    expect(mermaid_config("light")).toMatchObject({ theme: "default", themeVariables: {} });
  });
});

describe("mermaid_error_text", () => {
  it.each([
    [
      new Error("Parse error on line 3:\n  graph TD\n-----^\nExpecting 'AMP'"),
      "Parse error on line 3:\n  graph TD\n-----^",
    ],
    [new Error("  one line  \n"), "one line"],
    ["plain text", "plain text"],
    [{ message: "from an object" }, "from an object"],
    [new Error(""), "Mermaid 语法解析失败，请检查节点括号或箭头格式"],
    [{ message: 42 }, "Mermaid 语法解析失败，请检查节点括号或箭头格式"],
    [undefined, "Mermaid 语法解析失败，请检查节点括号或箭头格式"],
  ])("%j → %j", (error, text) => {
    expect(mermaid_error_text(error)).toBe(text);
  });
});

describe("document_theme", () => {
  it.each([
    [{ "data-theme": "dark" }, "", "dark"],
    [{}, "theme-dark other", "dark"],
    [{ "data-theme": "sepia" }, "", "sepia"],
    [{}, "theme-sepia", "sepia"],
    [{ "data-theme": "light" }, "", "light"],
    [{}, "", "light"],
  ])("%j %j → %s", (attributes, className, theme) => {
    const root = document.createElement("html");
    for (const [name, value] of Object.entries(attributes)) root.setAttribute(name, value);
    root.className = className;
    expect(document_theme(root)).toBe(theme);
  });
});
