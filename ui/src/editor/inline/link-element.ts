// The attributes of an inline link follow from its address: local files are revealed, not
// opened, so they carry their own marker and title; addresses with a scheme open outside.
import { local_path_from_href } from "./addresses";

export const LOCAL_FILE_TITLE = "点击在资源管理器中显示本地文件";
export const SAFE_REL = "noopener noreferrer";

const OUTSIDE_SCHEME = /^(?:https?|mailto|tel|vscode):/i;

/** The attributes besides href and class that a link to a normalised address carries. */
export function link_attributes(href: string): Record<string, string> {
  if (local_path_from_href(href) !== null)
    return { "data-local-file": "true", title: LOCAL_FILE_TITLE };
  return OUTSIDE_SCHEME.test(href) ? { target: "_blank", rel: SAFE_REL } : {};
}

/** Points `anchor` at an address that has already passed `normalize_link_href`. */
export function set_link_address(anchor: HTMLAnchorElement, href: string): void {
  anchor.setAttribute("href", href);
  anchor.classList.add("nb-inline-link");
  if (anchor.getAttribute("title") === LOCAL_FILE_TITLE) anchor.removeAttribute("title");
  for (const name of ["data-local-file", "target", "rel"]) anchor.removeAttribute(name);
  for (const [name, value] of Object.entries(link_attributes(href)))
    anchor.setAttribute(name, value);
}

export function create_link(document: Document, href: string): HTMLAnchorElement {
  const anchor = document.createElement("a");
  set_link_address(anchor, href);
  return anchor;
}
