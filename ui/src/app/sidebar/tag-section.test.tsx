// @vitest-environment happy-dom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { expect, it, vi } from "vitest";
import { pages_by_id } from "../../lib/page-list";
import { test_page } from "../../lib/test-page";
import type { Page } from "../../lib/types";
import { TagSection } from "./tag-section";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}

it("looks up only the open tag's pages, newest first, however many pages the others hold", () => {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  const pages = Array.from({ length: 3000 }, (_, index) =>
    test_page(`p${index}`, {
      updatedAt: `2024-01-01T00:00:${String(index % 60).padStart(2, "0")}`,
    }),
  );
  const tags = [
    { tag: "big", pageIds: pages.map((page) => page.id) },
    { tag: "small", pageIds: ["p1", "p2", "missing"] },
  ];
  const lookups = vi.spyOn(pages_by_id(pages), "get");
  const row = (page: Page) => (
    <div key={page.id} className="row">
      {page.id}
    </div>
  );
  const host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  act(() => root.render(<TagSection tags={tags} pages={pages} row={row} />));
  expect(lookups).not.toHaveBeenCalled();
  expect(host.querySelectorAll(".row")).toHaveLength(0);

  act(() => host.querySelectorAll<HTMLElement>(".nb-tag-row")[1]?.click());
  expect([...host.querySelectorAll(".row")].map((node) => node.textContent)).toEqual(["p2", "p1"]);
  expect(lookups).toHaveBeenCalledTimes(3);
  act(() => root.unmount());
  host.remove();
});
