// Which floating menu the text before the caret asks for: "[[" opens the page-link picker, "/"
// after white space (or at the start) opens the slash menu.
import type { MenuTrigger } from "../row-contract";

const LINK_QUERY_LIMIT = 40;
const SLASH = /(?:^|[\s\u00a0])\/([^\s\u00a0/]{0,24})$/;

export function detect_menu_trigger(textBeforeCaret: string): MenuTrigger | null {
  const open = textBeforeCaret.lastIndexOf("[[");
  if (open >= 0) {
    const query = textBeforeCaret.slice(open + 2);
    if (!query.includes("]]") && !query.includes("\n") && query.length <= LINK_QUERY_LIMIT) {
      return { mode: "wikilink", query, removeCount: query.length + 2 };
    }
  }
  const slash = SLASH.exec(textBeforeCaret);
  if (slash === null) return null;
  const query = slash[1] ?? "";
  return { mode: "slash", query, removeCount: query.length + 1 };
}
