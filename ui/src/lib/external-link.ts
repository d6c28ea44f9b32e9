// Links found in user content (link blocks, bookmark and URL cells, links inside text) leave the
// application only through the system opener, and only for web and mail addresses: any other
// scheme (javascript:, file:, data:, vscode:, tel:, custom handlers) could run code or reach
// local files.
import { open_external_url } from "./commands/shell";

const OPENABLE_SCHEMES = new Set(["http:", "https:", "mailto:"]);

/** The normalised address when it may be opened, else null. Relative addresses are refused. */
export function openable_url(text: string): string | null {
  let address: URL;
  try {
    address = new URL(text.trim());
  } catch {
    return null;
  }
  return OPENABLE_SCHEMES.has(address.protocol) ? address.href : null;
}

/** The system opener, or a new browser window when the opener fails. */
export async function open_url_or_window(url: string): Promise<void> {
  try {
    await open_external_url(url);
  } catch {
    window.open(url, "_blank", "noopener");
  }
}

/**
 * Opens the web address of a card (bookmark, embed) with the system opener, or in a new browser
 * window when that fails. Anything but http and https is left alone.
 */
export async function open_web_address(text: string): Promise<void> {
  const url = openable_url(text);
  if (url !== null && /^https?:/.test(url)) await open_url_or_window(url);
}
