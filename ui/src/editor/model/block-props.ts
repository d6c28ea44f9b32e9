// The props a new or converted block starts with: the keys its type keeps, with their defaults.
import type { BlockProps } from "../../lib/types";
import { normalize_code_language } from "./block-text";

// Empty: each header cell shows its "列 N" placeholder, which is no text of the note.
const DEFAULT_TABLE_HEADERS = ["", "", ""];

function non_empty_list(value: unknown): unknown[] | null {
  return Array.isArray(value) && value.length > 0 ? value : null;
}

function text_or(value: unknown, fallback: string): string {
  return typeof value === "string" ? value : fallback;
}

/** Copies the keys that are present. */
function pick(source: BlockProps, keys: readonly string[], into: BlockProps): BlockProps {
  for (const key of keys) if (source[key] !== undefined) into[key] = source[key];
  return into;
}

/**
 * `merged` is the block's old props with any given props over them; the answer holds only what
 * `type` keeps. A colour is carried unless it is "default" (a callout keeps even that).
 */
export function default_block_props(type: string, merged: BlockProps): BlockProps {
  const props: BlockProps = {};
  const color = merged.color;
  const withColor = (): BlockProps => {
    if (typeof color === "string" && color !== "default") props.color = color;
    return props;
  };
  switch (type) {
    case "divider":
      return props;
    case "todo":
      withColor();
      props.checked = Boolean(merged.checked);
      return props;
    case "toggle":
      withColor();
      props.collapsed = Boolean(merged.collapsed);
      props.childrenText = text_or(merged.childrenText, "");
      return props;
    case "callout":
      props.calloutIcon = text_or(merged.calloutIcon, "") || "💡";
      props.color = typeof color === "string" && color !== "" ? color : "amber";
      return props;
    case "code": {
      const language = typeof merged.language === "string" ? merged.language.trim() : "";
      props.language = language === "" ? "typescript" : normalize_code_language(language);
      props.wordWrap = typeof merged.wordWrap === "boolean" ? merged.wordWrap : true;
      return props;
    }
    case "mermaid":
      withColor();
      props.mermaidView = text_or(merged.mermaidView, "") || "preview";
      return props;
    case "table":
      props.headers = non_empty_list(merged.headers) ?? [...DEFAULT_TABLE_HEADERS];
      props.rows = non_empty_list(merged.rows) ?? [
        ["", "", ""],
        ["", "", ""],
      ];
      return pick(merged, ["colAlignments"], props);
    case "image":
      withColor();
      props.url = text_or(merged.url, "");
      props.caption = text_or(merged.caption, "");
      props.imageWidth = text_or(merged.imageWidth, "") || "full";
      return pick(merged, ["ocrText"], props);
    case "bookmark":
      withColor();
      props.url = text_or(merged.url, "");
      return pick(
        merged,
        ["bookmarkTitle", "bookmarkDesc", "bookmarkSite", "bookmarkIcon", "caption"],
        props,
      );
    case "embed":
      withColor();
      props.url = text_or(merged.url, "");
      pick(merged, ["embedProvider"], props);
      props.caption = text_or(merged.caption, "");
      return props;
    case "ref":
      props.refPageId = text_or(merged.refPageId, "");
      props.refBlockId = text_or(merged.refBlockId, "");
      return props;
    case "file":
      props.filePath = text_or(merged.filePath, "");
      props.fileName = text_or(merged.fileName, "");
      return pick(merged, ["fileSize", "mimeType"], props);
    default:
      return withColor();
  }
}
