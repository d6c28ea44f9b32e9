// The attributes of an inline link follow from its address: local files are revealed, not
// opened, so they carry their own marker and title; addresses with a scheme open outside.
import { local_path_from_href } from "./addresses";

export const LOCAL_FILE_TITLE = "点击在资源管理器中显示本地文件";
export const SAFE_REL = "noopener noreferrer";

const OUTSIDE_SCHEME = /^(?:https?|mailto|tel|vscode):/i;

/** Points `anchor` at an address that has already passed `normalize_link_href`. */
export function set_link_address(anchor: HTMLAnchorElement, href: string): void {
  anchor.setAttribute("href", href);
  anchor.classList.add("nb-inline-link");
  const local = local_path_from_href(href) !== null;
  if (local) {
    anchor.setAttribute("data-local-file", "true");
    anchor.setAttribute("title", LOCAL_FILE_TITLE);
  } else {
    anchor.removeAttribute("data-local-file");
    if (anchor.getAttribute("title") === LOCAL_FILE_TITLE) anchor.removeAttribute("title");
  }
  if (!local && OUTSIDE_SCHEME.test(href)) {
    anchor.setAttribute("target", "_blank");
    anchor.setAttribute("rel", SAFE_REL);
  } else {
    anchor.removeAttribute("target");
    anchor.removeAttribute("rel");
  }
}

export function create_link(document: Document, href: string): HTMLAnchorElement {
  const anchor = document.createElement("a");
  set_link_address(anchor, href);
  return anchor;
}
