// @vitest-environment happy-dom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { expect, it, vi } from "vitest";
import type { Page } from "../../lib/types";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}

const pending = new Map<string, (answer: { filename: string; markdown: string }) => void>();
vi.mock("../../lib/commands/local-files", () => ({
  export_page_markdown: (id: string) =>
    new Promise((resolve) => {
      pending.set(id, resolve);
    }),
}));

const { usePageExport } = await import("./use-page-export");

const page = (id: string, title: string) => ({ id, title }) as Page;

it("keeps only the answer of the latest request for export data", async () => {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  let exporter: ReturnType<typeof usePageExport> | null = null;
  function Probe() {
    exporter = usePageExport({
      pages: [page("a", "甲"), page("b", "")],
      detailRef: { current: null },
      localRef: { current: null },
      flush: () => Promise.resolve(),
      showToast: () => {},
    });
    return null;
  }
  const root = createRoot(document.createElement("div"));
  act(() => root.render(<Probe />));
  const current = () => exporter as unknown as ReturnType<typeof usePageExport>;

  await act(async () => {
    void current().load_export_data("a");
    void current().load_export_data("b");
    await Promise.resolve();
  });
  expect(current().target).toEqual({ id: "b", title: "无标题" });
  // The older request answers last and is dropped.
  const answer = (id: string) =>
    act(async () => {
      pending.get(id)?.({ filename: `${id}.md`, markdown: `# ${id}` });
      await Promise.resolve();
    });
  await answer("b");
  await answer("a");
  expect(current().data).toEqual({ filename: "b.md", markdown: "# b" });

  await act(async () => current().load_export_data(null));
  expect([current().target, current().data]).toEqual([null, null]);
  root.unmount();
});
