import { describe, expect, it } from "vitest";
import { is_mermaid_source, mermaid_kind_label } from "./mermaid-source";

describe("is_mermaid_source", () => {
  it.each([
    ["graph TD\n  A --> B", true],
    ["flowchart LR\nA-->B", true],
    ["graph", true],
    ["graph;A-->B", true],
    ["\uFEFF  \n sequenceDiagram\n A->>B: hi", true],
    ["stateDiagram-v2\n[*] --> A", true],
    ['pie showData\n"a": 1', true],
    ["C4Context\ntitle x", true],
    ["journey\ntitle x", true],
    ["quadrantChart", true],
    ["%% note\ngraph LR\nA-->B", true],
    ["%% one\n%% two\n\n  gantt\ntitle x", true],
    ["%%{init: {'theme': 'dark'}}%%\nflowchart TB\nA-->B", true],
    ["%%{init: {\n'theme': 'dark'\n}}%%  %% after\nerDiagram", true],
    ["---\ntitle: Orders\n---\nclassDiagram\nclass A", true],
    ["---\r\ntitle: x\r\n---\r\nmindmap\r\n  root", true],
    ["---\ntitle: never closed\nflowchart TB", false],
    ["graphics are nice", false],
    ["pies", false],
    ["flowchart-elk TB", false],
    ["stateDiagram-v3", false],
    ["C4Diagram", false],
    ["c4context", false],
    ["Graph TD", false],
    ["const graph = 1", false],
    ["%% just a comment", false],
    ["", false],
  ])("%j → %s", (text, expected) => {
    expect(is_mermaid_source(text)).toBe(expected);
  });
});

describe("mermaid_kind_label", () => {
  it.each([
    ["graph TD", "Mermaid 流程图"],
    ["%% c\nflowchart LR", "Mermaid 流程图"],
    ["sequenceDiagram", "Mermaid 时序图"],
    ["stateDiagram", "Mermaid 状态图"],
    ["stateDiagram-v2", "Mermaid 状态图"],
    ["classDiagram", "Mermaid 类图"],
    ["erDiagram", "Mermaid ER 关系图"],
    ["gantt", "Mermaid 甘特图"],
    ["mindmap", "Mermaid 思维导图"],
    ["pie showData", "Mermaid 饼图"],
    ["timeline", "Mermaid 时间轴"],
    ["gitGraph", "Mermaid Git 分支图"],
    ["C4Container", "Mermaid C4 架构图"],
    ["c4context", "Mermaid C4 架构图"],
    ["journey", "Mermaid 架构图"],
    ["graphics", "Mermaid 架构图"],
    ["", "Mermaid 架构图"],
  ])("%j → %s", (text, label) => {
    expect(mermaid_kind_label(text)).toBe(label);
  });
});
