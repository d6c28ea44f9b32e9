// Hidden frames that lay out an exported page's HTML for printing and painting. The HTML comes
// from page or file content, so the frame never runs scripts; the same origin lets this side
// reach into its document, and modals let it open the print dialog.

export const EXPORT_FRAME_SANDBOX = "allow-same-origin allow-modals";
export const IMAGE_WAIT_MS = 4000;

/** Adds a sandboxed frame styled by `style`, loads `html` into it and resolves once it has loaded. */
export function load_hidden_frame(html: string, style: Partial<CSSStyleDeclaration>) {
  const frame = document.createElement("iframe");
  frame.setAttribute("sandbox", EXPORT_FRAME_SANDBOX);
  frame.setAttribute("aria-hidden", "true");
  frame.tabIndex = -1;
  Object.assign(frame.style, { border: "0", position: "fixed" }, style);
  // The document is given before the frame joins the page: a frame without one loads an empty
  // page first, and that load would be taken for this one.
  frame.srcdoc = html;
  const loaded = new Promise<HTMLIFrameElement>((resolve) => {
    frame.addEventListener("load", () => resolve(frame), { once: true });
  });
  document.body.appendChild(frame);
  return { frame, loaded };
}

/** Waits for every image of `doc` that is still loading, each at most `limitMs`; failures count. */
export function wait_for_images(doc: Document, limitMs = IMAGE_WAIT_MS): Promise<void> {
  const waits = [...doc.querySelectorAll("img")]
    .filter((image) => !image.complete)
    .map(
      (image) =>
        new Promise<void>((resolve) => {
          const timer = setTimeout(resolve, limitMs);
          const done = () => {
            clearTimeout(timer);
            resolve();
          };
          image.addEventListener("load", done, { once: true });
          image.addEventListener("error", done, { once: true });
        }),
    );
  return Promise.all(waits).then(() => undefined);
}
