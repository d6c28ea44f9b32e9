// Window events that panels send to each other inside one page.

export function send_window_event(name: string, detail?: unknown): void {
  window.dispatchEvent(new CustomEvent(name, { detail }));
}

/** Shown by the application root for 4 seconds. */
export function send_toast(text: string): void {
  send_window_event("quirlo:toast", text);
}
