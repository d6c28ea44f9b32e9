// How a bookmark's props follow a metadata fetch, and when a bookmark fetches on its own.
import type { UrlMetadata } from "../../../lib/commands/content";
import type { BlockProps } from "../../../lib/types";
import { prop_text } from "../../model/block-text";

/** A bookmark with an address but no title fetches once per address when it is shown. */
export function needs_metadata(props: BlockProps): boolean {
  return prop_text(props, "url").trim() !== "" && prop_text(props, "bookmarkTitle") === "";
}

const INWARD_IPV4 = [
  /^127\./,
  /^10\./,
  /^172\.(1[6-9]|2\d|3[01])\./,
  /^192\.168\./,
  /^169\.254\./,
  /^0\./,
];

/**
 * Whether the address names this machine or the local network by itself (localhost, a loopback,
 * private or link-local IP literal). What the page loads on its own never goes there; the back
 * end also checks the address a name resolves to.
 */
export function is_inward_address(address: string): boolean {
  let host: string;
  try {
    host = new URL(address).hostname.toLowerCase();
  } catch {
    return false;
  }
  if (host === "localhost" || host.endsWith(".localhost")) return true;
  if (host.startsWith("[")) {
    const v6 = host.slice(1, -1);
    return v6 === "::" || v6 === "::1" || /^f[cd]|^fe[89ab]/.test(v6) || /^::ffff:/.test(v6);
  }
  return /^\d+\.\d+\.\d+\.\d+$/.test(host) && INWARD_IPV4.some((range) => range.test(host));
}

const text_or_empty = (value: string | null | undefined) => value ?? "";

function host_or_address(address: string): string {
  try {
    return new URL(address).hostname || address;
  } catch {
    return address;
  }
}

/** `base` (the props when the fetch started) with the answer, or with the host name on failure. */
export function bookmark_props_after_fetch(
  base: BlockProps,
  address: string,
  answer: UrlMetadata | null,
): BlockProps {
  if (answer === null) {
    const host = host_or_address(address);
    return {
      ...base,
      url: address,
      bookmarkTitle: host,
      bookmarkSite: host,
      bookmarkDesc: "",
      bookmarkIcon: "",
    };
  }
  return {
    ...base,
    url: answer.url || address,
    bookmarkTitle: answer.title || address,
    bookmarkDesc: text_or_empty(answer.description),
    bookmarkSite: text_or_empty(answer.siteName),
    bookmarkIcon: text_or_empty(answer.favicon),
  };
}
