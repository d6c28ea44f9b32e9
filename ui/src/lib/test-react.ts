// React unit tests: roots mounted in the document for a case, and a wait for a state.
import { act, type ReactNode } from "react";
import { createRoot, type Root } from "react-dom/client";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}

const mounted: Root[] = [];

/** Renders `element` into a fresh element of the document; `unmount_all` takes it away. */
export function mount(element: ReactNode): HTMLElement {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  const host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  mounted.push(root);
  act(() => root.render(element));
  return host;
}

/** After each case, so that no timer of a finished case fires once its document is gone. */
export function unmount_all(): void {
  for (const root of mounted.splice(0)) act(() => root.unmount());
  document.body.innerHTML = "";
}

/** Lets the page work until `check` holds; fails when it never does. */
export async function until(check: () => boolean): Promise<void> {
  for (const started = Date.now(); !check();) {
    if (Date.now() - started > 60_000) throw new Error("the awaited state never came");
    await act(() => new Promise((resolve) => setTimeout(resolve, 20)));
  }
}
