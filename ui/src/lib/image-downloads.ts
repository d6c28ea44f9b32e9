// Web images the back end copies into the workspace. While a copy is made the page shows the
// image as waiting, and once made shows the copy until the block is reloaded with it, so the
// picture is never fetched a second time.
import { useSyncExternalStore } from "react";

/** Web address → its copy's address, or null while the copy is being made. */
const copies = new Map<string, string | null>();
const listeners = new Set<() => void>();

function changed(): void {
  for (const listener of listeners) listener();
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function mark_downloading(urls: readonly string[]): void {
  for (const url of urls) copies.set(url, null);
  changed();
}

/** The copy of `url` is at `copy`; "" when none could be made, and the web address stays. */
export function mark_downloaded(url: string, copy: string): void {
  if (copy === "") copies.delete(url);
  else copies.set(url, copy);
  changed();
}

/** The copy of `url`: null while it is made, undefined when there is none. */
export function useImageCopy(url: string): string | null | undefined {
  return useSyncExternalStore(subscribe, () => copies.get(url));
}
