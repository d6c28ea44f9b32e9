// The moment the window's first page can be typed into: the page editor marks it once its first
// rows are in place. The desktop start ends there (the shell then starts what it held back), and
// the start trace reads the mark with the page's other timings.
export const PAGE_EDITABLE_MARK = "first page editable";

let reached: () => void = () => undefined;
const editable = new Promise<void>((resolve) => (reached = resolve));

/** Marks the first time a page editor is shown in this window; later calls do nothing. */
export function mark_page_editable(): void {
  if (performance.getEntriesByName(PAGE_EDITABLE_MARK).length > 0) return;
  performance.mark(PAGE_EDITABLE_MARK);
  reached();
}

/** Resolves once a page editor of this window has been shown. */
export function page_editable(): Promise<void> {
  return editable;
}
