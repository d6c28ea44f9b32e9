// "PDF": the exported page is printed from a hidden frame; the print dialog offers saving as PDF.
import { load_hidden_frame, wait_for_images } from "./hidden-frame";

const PRINT_STYLE = `@page { margin: 0; }
@media print {
  html, body { margin: 0 !important; padding: 0 !important; background: #fff !important; }
  footer { display: none !important; }
}
table.zo-print-frame { width: 100%; border-collapse: collapse; border: 0; }
table.zo-print-frame > thead > tr > td, table.zo-print-frame > tfoot > tr > td { height: 16mm; padding: 0; border: 0; }
table.zo-print-frame > tbody > tr > td { padding: 0 18mm; border: 0; }`;

const REMOVE_AFTER_MS = 1000;

/**
 * Page margins are the empty header and footer rows of a table around the body: a table repeats
 * them on every printed page, which a page margin of the frame cannot do with margin 0.
 */
function wrap_for_print(doc: Document) {
  const style = doc.createElement("style");
  style.textContent = PRINT_STYLE;
  doc.head.appendChild(style);
  const table = doc.createElement("table");
  table.className = "zo-print-frame";
  const section = (tag: "thead" | "tbody" | "tfoot") => {
    const part = doc.createElement(tag);
    const cell = doc.createElement("td");
    part.appendChild(doc.createElement("tr")).appendChild(cell);
    table.appendChild(part);
    return cell;
  };
  section("thead");
  const body = section("tbody");
  section("tfoot");
  while (doc.body.firstChild !== null) body.appendChild(doc.body.firstChild);
  doc.body.appendChild(table);
}

/** Opens the print dialog for `html`, titled `title`. */
export async function print_html(html: string, title: string): Promise<void> {
  const { frame, loaded } = load_hidden_frame(html, {
    right: "0",
    bottom: "0",
    width: "0",
    height: "0",
  });
  try {
    await loaded;
    const view = frame.contentWindow;
    const doc = frame.contentDocument;
    if (view === null || doc === null) throw new Error("无法打开打印");
    doc.title = title;
    wrap_for_print(doc);
    await wait_for_images(doc);
    view.focus();
    view.print();
  } finally {
    setTimeout(() => frame.remove(), REMOVE_AFTER_MS);
  }
}
