// @vitest-environment happy-dom
// A picked file the page cannot read is told in the dialog, not left as an unhandled rejection.
import { act } from "react";
import { createRoot } from "react-dom/client";
import { expect, it } from "vitest";
import { ImportExportDialog } from "./import-export-dialog";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}

it("tells a picked Markdown file that cannot be read", async () => {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  const host = document.createElement("div");
  document.body.appendChild(host);
  const root = createRoot(host);
  act(() =>
    root.render(
      <ImportExportDialog
        mode="import"
        pages={[]}
        currentPageId={null}
        onClose={() => {}}
        onImported={() => {}}
        onPaste={() => Promise.resolve()}
        exporting={{ onChooseTab: () => {} } as never}
      />,
    ),
  );
  const input = document.querySelector<HTMLInputElement>("[data-testid=import-files-input]");
  const file = new File(["# 标题"], "笔记.md", { type: "text/markdown" });
  Object.defineProperty(file, "arrayBuffer", {
    value: () => Promise.reject(new Error("文件无法读取")),
  });
  Object.defineProperty(input, "files", { value: [file] });
  act(() => {
    input?.dispatchEvent(new Event("change", { bubbles: true }));
  });
  await expect
    .poll(() => document.querySelector(".nb-import-error")?.textContent)
    .toContain("文件无法读取");
  act(() => root.unmount());
  host.remove();
});
