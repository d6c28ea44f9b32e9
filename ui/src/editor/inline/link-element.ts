// The attributes of an inline link follow from its address: web links open outside the
// application, local files are revealed, so they carry their own marker and title.
import { local_path_from_href } from "./addresses";
import { escape_html } from "./html-text";

export const LOCAL_FILE_TITLE = "点击在资源管理器中显示本地文件";
export const SAFE_REL = "noopener noreferrer";

const STALE_ATTRIBUTES = ["target", "rel", "data-local-file"];

/** The attributes, in order, of a link to an address that passed `normalize_link_href`. */
export function link_attributes(href: string): [string, string][] {
  const attributes: [string, string][] = [
    ["href", href],
    ["class", "nb-inline-link"],
  ];
  if (/^https?:/i.test(href)) attributes.push(["target", "_blank"], ["rel", SAFE_REL]);
  else if (local_path_from_href(href) !== null)
    attributes.push(["data-local-file", "true"], ["title", LOCAL_FILE_TITLE]);
  return attributes;
}

/** A link as HTML text around `labelHtml`. */
export function link_html(href: string, labelHtml: string): string {
  const attributes = link_attributes(href).map(
    ([name, value]) => `${name}="${escape_html(value)}"`,
  );
  return `<a ${attributes.join(" ")}>${labelHtml}</a>`;
}

/** Points `anchor` (new or existing) at `href`, dropping what belonged to its former address. */
export function set_link_address(anchor: HTMLAnchorElement, href: string): void {
  for (const name of STALE_ATTRIBUTES) anchor.removeAttribute(name);
  if (anchor.getAttribute("title") === LOCAL_FILE_TITLE) anchor.removeAttribute("title");
  for (const [name, value] of link_attributes(href)) {
    if (name === "class") anchor.classList.add(value);
    else anchor.setAttribute(name, value);
  }
}

export function create_link(document: Document, href: string): HTMLAnchorElement {
  const anchor = document.createElement("a");
  set_link_address(anchor, href);
  return anchor;
}
