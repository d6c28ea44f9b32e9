// Diagram blocks: recognising Mermaid source and the widget that shows it.
export { MermaidBlock, MermaidBlockBody, type MermaidBlockProps } from "./mermaid-block";
export {
  DEFAULT_MERMAID_SOURCE,
  MERMAID_TEMPLATES,
  is_mermaid_source,
  mermaid_kind_label,
} from "./mermaid-source";
export type { MermaidView } from "./mermaid-toolbar";
