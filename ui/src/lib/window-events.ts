// Window events that panels send to each other inside one page.

export function send_window_event(name: string, detail?: unknown): void {
  window.dispatchEvent(new CustomEvent(name, { detail }));
}

/** Shown by the application root for 4 seconds. */
export function send_toast(text: string): void {
  send_window_event("quirlo:toast", text);
}

/** Asks the application root to open a page, at a block when one is given. */
export function request_open_page(pageId: string, blockId: string | null): void {
  send_window_event("quirlo:open-page", { pageId, blockId });
}

/** The workspace changed outside this window's own commands (another tab's save). */
export const WORKSPACE_CHANGED_EVENT = "quirlo:workspace-changed";
