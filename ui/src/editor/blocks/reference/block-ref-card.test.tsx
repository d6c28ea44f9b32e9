// @vitest-environment happy-dom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Page, PageDetail } from "../../../lib/types";
import { test_page } from "../../markdown/test-pages";
import { new_block } from "../../model/block-types";
import { mount_body, settle, type MountedBody } from "../body-harness";
import { BlockRefCard } from "./block-ref-card";

const pages = vi.hoisted(() => ({ get_page_detail: vi.fn() }));
vi.mock("../../../lib/commands/pages", () => pages);

const page = (updatedAt: string, fields: Partial<Page> = {}): Page =>
  test_page("src", "Source", { icon: "📘", updatedAt, ...fields });

function detail(text: string, fields: Partial<Page> = {}): PageDetail {
  const block = {
    ...new_block("src", "paragraph", `<b>${text}</b><img src=x onerror=alert(1)>`),
    id: "b1",
  };
  return {
    page: page("t1", fields),
    blocks: [block],
    breadcrumbs: [],
    backlinks: [],
    children: [],
  };
}

let mounted: MountedBody;
const reference = () => new_block("here", "ref", "", { refPageId: "src", refBlockId: "b1" });
const card = () => mounted.container.querySelector(".nb-block-ref-card");

beforeEach(() => {
  pages.get_page_detail.mockReset();
});
afterEach(() => mounted.unmount());

describe("reference card", () => {
  it("shows the source sanitised, and reads it again when the source page changes", async () => {
    pages.get_page_detail.mockResolvedValue(detail("first"));
    mounted = mount_body(BlockRefCard, reference(), { pages: [page("t1")] });
    expect(card()?.textContent).toBe("正在读取引用的内容…");
    await settle();
    expect(card()?.querySelector(".is-paragraph")?.innerHTML).toBe("<b>first</b>");
    expect(card()?.textContent).toContain("来自 📘Source");

    pages.get_page_detail.mockResolvedValue(detail("second"));
    mounted.show({ pages: [page("t1")] });
    await settle();
    expect(pages.get_page_detail).toHaveBeenCalledTimes(1);
    mounted.show({ pages: [page("t2")] });
    await settle();
    expect(card()?.textContent).toContain("second");
  });

  it("names a trashed source page and finds it again after a retry", async () => {
    pages.get_page_detail.mockResolvedValue(detail("x", { isTrashed: true }));
    mounted = mount_body(BlockRefCard, reference());
    await settle();
    expect(card()?.textContent).toContain("原文所在页面已移到回收站");
    pages.get_page_detail.mockResolvedValue(detail("back"));
    act(() => card()?.querySelector<HTMLButtonElement>("button[title='重新查找']")?.click());
    await settle();
    expect(card()?.textContent).toContain("back");
  });

  it("keeps the newest answer when an older one arrives late", async () => {
    let answer_first: (value: PageDetail) => void = () => {};
    pages.get_page_detail.mockReturnValueOnce(new Promise((resolve) => (answer_first = resolve)));
    pages.get_page_detail.mockResolvedValueOnce(detail("new"));
    mounted = mount_body(BlockRefCard, reference());
    act(() => {
      window.dispatchEvent(new Event("focus"));
    });
    await settle();
    answer_first(detail("old"));
    await settle();
    expect(card()?.textContent).toContain("new");
  });

  it("says a reference without ids is incomplete, without asking the back end", () => {
    mounted = mount_body(BlockRefCard, new_block("here", "ref"));
    expect(card()?.textContent).toContain("引用不完整");
    expect(pages.get_page_detail).not.toHaveBeenCalled();
  });
});
