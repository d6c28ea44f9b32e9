// What a reference card shows for the referenced page's detail (or the failure to load it).
import type { Block, Page, PageDetail } from "../../../lib/types";

export type ReferenceState =
  | { kind: "loading" }
  | { kind: "missing"; reason: string }
  | { kind: "ok"; page: Page; block: Block };

export const INCOMPLETE_REFERENCE = "引用不完整";

export function reference_state(blockId: string, detail: PageDetail | null): ReferenceState {
  if (detail === null) return { kind: "missing", reason: "找不到原文所在页面" };
  if (detail.page.isTrashed) return { kind: "missing", reason: "原文所在页面已移到回收站" };
  const block = detail.blocks.find((candidate) => candidate.id === blockId);
  if (block === undefined) return { kind: "missing", reason: "原文的这一块已被删除" };
  return { kind: "ok", page: detail.page, block };
}

/** How the source block's body is shown on the card. */
export type ReferenceBody =
  | { kind: "source"; text: string }
  | { kind: "html"; html: string }
  | { kind: "text"; text: string };

const SOURCE_TYPES = new Set(["code", "math", "mermaid"]);
const WITHOUT_HTML = new Set(["image", "bookmark", "embed", "file", "table", "divider"]);

export function reference_body(block: Block): ReferenceBody {
  if (SOURCE_TYPES.has(block.blockType)) return { kind: "source", text: block.content };
  if (block.content !== "" && !WITHOUT_HTML.has(block.blockType)) {
    return { kind: "html", html: block.content };
  }
  return { kind: "text", text: block.plainText.trim() || "（这个块没有文字内容）" };
}
