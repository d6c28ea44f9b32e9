// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import {
  DEFAULT_MERMAID_SOURCE,
  MERMAID_TEMPLATES,
  is_mermaid_source,
  mermaid_kind_label,
} from "./mermaid-source";

describe("templates", () => {
  it("are six recognised diagrams whose kind matches their id", () => {
    const labels: Record<string, string> = {
      flowchart: "Mermaid 流程图",
      sequence: "Mermaid 时序图",
      state: "Mermaid 状态图",
      er: "Mermaid ER 关系图",
      class: "Mermaid 类图",
      gantt: "Mermaid 甘特图",
    };
    expect(MERMAID_TEMPLATES.map((template) => template.id)).toEqual(Object.keys(labels));
    for (const template of MERMAID_TEMPLATES) {
      expect(is_mermaid_source(template.source)).toBe(true);
      expect(mermaid_kind_label(template.source)).toBe(labels[template.id]);
    }
  });

  it("parse with the diagram library", async () => {
    const mermaid = (await import("mermaid")).default;
    mermaid.initialize({ startOnLoad: false, securityLevel: "strict" });
    for (const template of MERMAID_TEMPLATES)
      await expect(mermaid.parse(template.source)).resolves.toBeTruthy();
  });

  it("starts new blocks with the top-to-bottom flowchart template", () => {
    expect(DEFAULT_MERMAID_SOURCE).toBe(MERMAID_TEMPLATES[0]?.source);
    expect(DEFAULT_MERMAID_SOURCE.startsWith("flowchart TB")).toBe(true);
    expect(DEFAULT_MERMAID_SOURCE.match(/^\s*subgraph /gm)).toHaveLength(2);
    expect(DEFAULT_MERMAID_SOURCE.match(/-->\|[^|]+\|/g)).toHaveLength(2);
  });
});
