// A page as PNG images, made entirely in the web view: the exported HTML is laid out in a hidden
// frame 860 px wide, drawn into an SVG foreignObject and painted at twice the size onto canvases
// of at most 7,000 px of the page each.
import { load_hidden_frame, wait_for_images } from "./hidden-frame";

export const FRAME_WIDTH = 860;
export const SLICE_HEIGHT = 7000;
export const SCALE = 2;
export const RENDER_FAILED = "页面渲染成图片失败";

const XHTML = "http://www.w3.org/1999/xhtml";

/** The page's slices from the top: [top, height] pairs of at most SLICE_HEIGHT px. */
export function slice_plan(height: number): [number, number][] {
  const slices: [number, number][] = [];
  for (let top = 0; top < height; top += SLICE_HEIGHT)
    slices.push([top, Math.min(SLICE_HEIGHT, height - top)]);
  return slices;
}

/**
 * Images the SVG cannot load (anything but data URLs: an SVG drawn as an image fetches nothing)
 * become a grey "[图片]" line; footers go.
 */
export function prepare_for_painting(doc: Document): void {
  for (const footer of [...doc.querySelectorAll("footer")]) footer.remove();
  for (const image of [...doc.querySelectorAll("img")]) {
    const source = image.getAttribute("src") ?? "";
    if (/^data:/i.test(source.trim())) continue;
    const note = doc.createElement("span");
    note.style.color = "#9ca3af";
    note.textContent = `[图片] ${image.getAttribute("alt") || source}`;
    image.replaceWith(note);
  }
}

/** The SVG that draws the laid-out document, as its text. */
export function document_svg(doc: Document, height: number): string {
  // A style text cannot end its own element early, and is XML text inside the SVG.
  const styles = [...doc.querySelectorAll("style")]
    .map((style) => (style.textContent ?? "").replace(/<\/style\s*>/gi, ""))
    .join("\n")
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;");
  const body = new XMLSerializer().serializeToString(doc.body);
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" width="${FRAME_WIDTH}" height="${height}">` +
    `<foreignObject x="0" y="0" width="100%" height="100%">` +
    `<div xmlns="${XHTML}" style="width:${FRAME_WIDTH}px;background:#ffffff;">` +
    `<style>${styles}</style>${body}</div></foreignObject></svg>`
  );
}

function load_image(source: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error(RENDER_FAILED));
    image.src = source;
  });
}

function paint_slices(image: HTMLImageElement, height: number): string[] {
  return slice_plan(height).map(([top, slice]) => {
    const canvas = document.createElement("canvas");
    canvas.width = FRAME_WIDTH * SCALE;
    canvas.height = slice * SCALE;
    const context = canvas.getContext("2d");
    if (context === null) throw new Error(RENDER_FAILED);
    context.fillStyle = "#ffffff";
    context.fillRect(0, 0, canvas.width, canvas.height);
    context.drawImage(image, 0, top, FRAME_WIDTH, slice, 0, 0, canvas.width, canvas.height);
    return canvas.toDataURL("image/png");
  });
}

/** The page's images as PNG data URLs, top to bottom. Any failure reads RENDER_FAILED. */
export async function render_png_slices(html: string): Promise<string[]> {
  const { frame, loaded } = load_hidden_frame(html, {
    left: "-10000px",
    top: "0",
    width: `${FRAME_WIDTH}px`,
    height: "600px",
  });
  try {
    await loaded;
    const doc = frame.contentDocument;
    if (doc === null || doc.body === null) throw new Error(RENDER_FAILED);
    prepare_for_painting(doc);
    await wait_for_images(doc);
    await doc.fonts.ready;
    const height = Math.ceil(Math.max(doc.documentElement.scrollHeight, doc.body.scrollHeight, 1));
    frame.style.height = `${height}px`;
    const svg = document_svg(doc, height);
    const image = await load_image(`data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`);
    return paint_slices(image, height);
  } catch {
    throw new Error(RENDER_FAILED);
  } finally {
    frame.remove();
  }
}
