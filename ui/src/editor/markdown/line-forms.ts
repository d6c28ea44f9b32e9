// The one-line block forms of the block reader: links that stand for widgets, and images.
import type { BlockProps } from "../../lib/types";
import { resolve_embed_target } from "../blocks/media/embed-target";
import { safe_image_src } from "../inline/addresses";
import { percent_decoded } from "./html-text";

export interface LineBlock {
  type: string;
  content?: string;
  props: BlockProps;
}

const IMAGE = /^!\[([^\]]*)\]\((.+)\)$/;
const AT_EMBED = /^@\[embed\]\((\S+?)(?:\s+"([^"]*)")?\)$/i;
const CLAPPER_EMBED = /^\[🎬\s*(.*)\]\((https?:\/\/[^\s)]+)\)$/iu;
const BOOKMARK = /^\[🔖\s*(.*)\]\((https?:\/\/[^\s)]+)\)$/iu;
const REFERENCE = /^\[↪[^\]]*\]\(quirlo:\/\/block\/([^/\s)]+)\/([^/\s)]+)\)$/u;
const FILE = /^\[📎\s*([^\]]*)\]\((?:assets\/)?([^)]*)\)$/u;

function host_name(address: string): string {
  try {
    return new URL(address).hostname.replace(/^www\./i, "");
  } catch {
    return "";
  }
}

function embed(url: string, caption: string): LineBlock {
  // No own origin here: the provider is a label, the card decides what it may frame.
  const provider = resolve_embed_target(url, "")?.provider ?? "网页嵌入";
  return { type: "embed", props: { url, embedProvider: provider, caption } };
}

function image(match: RegExpExecArray): LineBlock | null {
  const url = (match[2] ?? "").trim();
  // Script and HTML addresses never reach an image; SVG data does, shown as an image only.
  if (safe_image_src(url) === "") return null;
  return { type: "image", props: { url, caption: match[1] ?? "", imageWidth: "full" } };
}

/** The widget a whole line stands for, or null for a paragraph. */
export function line_block(line: string): LineBlock | null {
  let match = IMAGE.exec(line);
  if (match !== null) return image(match);
  match = AT_EMBED.exec(line);
  if (match !== null) return embed(match[1] ?? "", match[2] ?? "");
  match = CLAPPER_EMBED.exec(line);
  if (match !== null) return embed(match[2] ?? "", (match[1] ?? "").trim());
  match = BOOKMARK.exec(line);
  if (match !== null) {
    const url = match[2] ?? "";
    const props = { url, bookmarkTitle: (match[1] ?? "").trim(), bookmarkSite: host_name(url) };
    return { type: "bookmark", props };
  }
  match = REFERENCE.exec(line);
  if (match !== null) {
    return { type: "ref", props: { refPageId: match[1], refBlockId: match[2] } };
  }
  match = FILE.exec(line);
  if (match !== null) {
    const fileName = (match[1] ?? "").trim() || "附件";
    return { type: "file", props: { fileName, filePath: percent_decoded(match[2] ?? "") } };
  }
  return null;
}
