// Window events that parts of the page send to the application root.

/** Shows a toast through the root (one at a time, the newest wins). */
export function show_toast(text: string): void {
  window.dispatchEvent(new CustomEvent("quirlo:toast", { detail: text }));
}

/** Asks the root to open a page, scrolled to a block when one is given. */
export function request_open_page(pageId: string, blockId: string | null): void {
  window.dispatchEvent(new CustomEvent("quirlo:open-page", { detail: { pageId, blockId } }));
}
