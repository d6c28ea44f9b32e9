// What a click on a link inside content does. Local files are revealed in the file manager;
// web and mail addresses go to the system opener; in-page anchors scroll. Anything else,
// "vscode:" and "tel:" included, is dropped: a handler outside the application must never be
// reachable from pasted or imported text.
import { open_path_in_explorer } from "../../lib/commands/shell";
import { open_url_or_window, openable_url } from "../../lib/external-link";
import { local_path_from_href } from "./addresses";

export interface LinkOpeners {
  reveal: (path: string) => Promise<unknown>;
  open: (url: string) => Promise<void>;
}

const DEFAULT_OPENERS: LinkOpeners = { reveal: open_path_in_explorer, open: open_url_or_window };

/** True when the address was handled. */
export function open_link_target(href: string, openers: LinkOpeners = DEFAULT_OPENERS): boolean {
  const path = local_path_from_href(href);
  if (path !== null) {
    openers.reveal(path).catch(() => undefined);
    return true;
  }
  const url = openable_url(href);
  if (url !== null) {
    void openers.open(url);
    return true;
  }
  const trimmed = href.trim();
  if (trimmed.startsWith("#") && trimmed.length > 1) {
    const target = document.getElementById(decode_fragment(trimmed.slice(1)));
    target?.scrollIntoView({ behavior: "smooth", block: "center" });
    return target !== null;
  }
  return false;
}

function decode_fragment(fragment: string): string {
  try {
    return decodeURIComponent(fragment);
  } catch {
    return fragment;
  }
}
