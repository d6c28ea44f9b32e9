// How a bookmark's props follow a metadata fetch, and when a bookmark fetches on its own.
import type { UrlMetadata } from "../../../lib/commands/content";
import type { BlockProps } from "../../../lib/types";
import { prop_text } from "../../model/block-text";

/** A bookmark with an address but no title fetches once per address when it is shown. */
export function needs_metadata(props: BlockProps): boolean {
  return prop_text(props, "url").trim() !== "" && prop_text(props, "bookmarkTitle") === "";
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
