// The link graph counts what it draws, narrows to a tag and opens pages; the mind map adds,
// renames, moves and undoes through the page's own save path.
import { randomUUID } from "node:crypto";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { invoke, start_app, type RunningApp, window_started } from "./support/app";
import { tree_row, wait_for_toast } from "./support/ui";

let app: RunningApp;
let page: Page;
const ids: Record<string, string> = {};

interface StoredBlock {
  blockType: string;
  plainText: string;
}

async function make_page(title: string, blocks: { blockType: string; content: string }[]) {
  const created = await invoke<{ id: string }>(page, "create_page", { input: { title } });
  await invoke(page, "save_page_blocks", {
    pageId: created.id,
    blocks: blocks.map((block, index) => ({
      id: randomUUID(),
      blockType: block.blockType,
      content: block.content,
      plainText: block.content,
      props: {},
      sortOrder: index,
    })),
  });
  ids[title] = created.id;
}

beforeAll(async () => {
  app = await start_app();
  page = await app.open();
  await make_page("Gamma", [{ blockType: "paragraph", content: "end" }]);
  await make_page("Beta", [{ blockType: "paragraph", content: "to [[Gamma]]" }]);
  await make_page("Alpha", [
    { blockType: "paragraph", content: "to [[Beta]] and [[Gamma]] #graphtag" },
  ]);
  await make_page("Plan", [
    { blockType: "heading1", content: "Goals" },
    { blockType: "bullet", content: "ship" },
    { blockType: "heading1", content: "Risks" },
  ]);
  await page.reload();
  await window_started(page);
});
afterAll(async () => {
  await app.stop();
});

const graph = () => page.locator(".nb-graph");
/** Where a node is drawn on the graph's canvas and the states it shows. */
const node = async (title: string) => {
  await graph().locator(".nb-graph-canvas[data-settled]").waitFor();
  const drawn = await page.locator(".nb-graph-canvas").evaluate(
    (canvas, id) =>
      (
        canvas as unknown as {
          graphNode: (id: string) => { clientX: number; clientY: number; className: string };
        }
      ).graphNode(id),
    ids[title] ?? "",
  );
  return drawn;
};

describe("link graph", () => {
  it("counts every page and link", async () => {
    const pages = await invoke<unknown[]>(page, "list_pages");
    const links = await invoke<unknown[]>(page, "list_page_links");
    await page.locator(".nb-sidebar-quick-btn", { hasText: "关系图谱" }).click();
    await expect
      .poll(() => graph().locator(".nb-graph-count").textContent())
      .toBe(`${pages.length} 篇笔记 · ${links.length} 条链接`);
  });

  it("narrows to a tag, with linked pages pale and no edge between them", async () => {
    await graph().getByLabel("范围").selectOption("t:graphtag");
    await expect
      .poll(() => graph().locator(".nb-graph-count").textContent())
      .toBe("3 篇笔记 · 2 条链接");
    expect((await node("Beta")).className).toContain("is-outside");
    expect((await node("Alpha")).className).not.toContain("is-outside");
    await graph().locator(".nb-graph-chip", { hasText: "标签：#graphtag" }).click();
  });

  it("opens a page in a new tab with Ctrl+click and in place with a click", async () => {
    const beta = await node("Beta");
    await page.keyboard.down("Control");
    await page.mouse.click(beta.clientX, beta.clientY);
    await page.keyboard.up("Control");
    await page.locator(".nb-tabbar").waitFor();
    // Hovering the node is what the canvas shows of it; the layout may still be settling, so
    // each try points at where the node is drawn now.
    await expect
      .poll(async () => {
        const gamma = await node("Gamma");
        await page.mouse.move(gamma.clientX, gamma.clientY);
        return graph().locator(".nb-graph-canvas").getAttribute("data-hovered");
      })
      .toBe(ids.Gamma);
    const gamma = await node("Gamma");
    await page.mouse.click(gamma.clientX, gamma.clientY);
    await graph().waitFor({ state: "detached" });
    await expect.poll(() => page.locator(".nb-page-title").inputValue()).toBe("Gamma");
  });

  it("closes with Escape and keeps its options", async () => {
    await page.keyboard.press("Control+Shift+G");
    await graph().waitFor();
    await graph().getByLabel("父子关系").uncheck();
    await page.keyboard.press("Escape");
    await graph().waitFor({ state: "detached" });
    const stored = await page.evaluate(() => localStorage.getItem("quirlo.graph.options"));
    expect(JSON.parse(stored ?? "{}")).toMatchObject({ showParent: false, scope: "all" });
  });
});

describe("mind map", () => {
  const stored = async () =>
    (await invoke<{ blocks: StoredBlock[] }>(page, "get_page_detail", { id: ids.Plan })).blocks.map(
      (block) => `${block.blockType}:${block.plainText}`,
    );
  const map = () => page.locator(".nb-mind");
  const map_node = (label: string) =>
    map()
      .locator(".nb-mind-node", { has: page.locator(`text="${label}"`) })
      .first();

  it("opens for a note page and closes with Escape", async () => {
    await page.locator(".nb-tabbar").waitFor();
    await page.keyboard.press("Control+Shift+E");
    // The Gamma page is open: a note page, so the map opens.
    await map().waitFor();
    await page.keyboard.press("Escape");
    await map().waitFor({ state: "detached" });
    await page.locator(".nb-statusbar").getByRole("button", { name: "导图" }).click();
    await map().waitFor();
    await page.keyboard.press("Escape");
    await map().waitFor({ state: "detached" });
  });

  it("adds with Tab and Enter, renames, moves by drag and undoes", async () => {
    await tree_row(page, "Plan").click();
    await expect.poll(() => page.locator(".nb-page-title").inputValue()).toBe("Plan");
    await page.keyboard.press("Control+Shift+E");
    await map().waitFor();
    await map().locator(".nb-mind-stage").focus();
    await page.keyboard.press("Tab");
    await map().locator(".nb-mind-rename").fill("Later");
    await page.keyboard.press("Enter");
    await page.keyboard.press("Enter");
    await map().locator(".nb-mind-rename").fill("Notes");
    await page.keyboard.press("Enter");
    await expect
      .poll(stored)
      .toEqual([
        "heading1:Goals",
        "bullet:ship",
        "heading1:Risks",
        "heading1:Later",
        "heading1:Notes",
      ]);

    const from = await map_node("Notes").boundingBox();
    const to = await map_node("Goals").boundingBox();
    if (from === null || to === null) throw new Error("nodes are not drawn");
    await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
    await page.mouse.down();
    await page.mouse.move(to.x + to.width / 2, to.y + to.height / 2, { steps: 8 });
    await page.mouse.up();
    await expect
      .poll(stored)
      .toEqual([
        "heading1:Goals",
        "bullet:ship",
        "heading2:Notes",
        "heading1:Risks",
        "heading1:Later",
      ]);

    await map().locator(".nb-mind-stage").focus();
    await page.keyboard.press("Control+z");
    await expect
      .poll(stored)
      .toEqual([
        "heading1:Goals",
        "bullet:ship",
        "heading1:Risks",
        "heading1:Later",
        "heading1:Notes",
      ]);
  });

  it("refuses a child under a list item", async () => {
    await map_node("ship").click();
    await page.keyboard.press("Tab");
    await map().locator(".nb-mind-notice", { hasText: "列表项下不能再加子主题" }).waitFor();
    await page.keyboard.press("Escape");
    await map().waitFor({ state: "detached" });
  });

  it("says the map needs a note when a database page is open", async () => {
    await invoke(page, "create_page", { input: { title: "Table", pageType: "database" } });
    await page.reload();
    await window_started(page);
    await tree_row(page, "Table").click();
    await expect.poll(() => page.locator(".nb-page-title").inputValue()).toBe("Table");
    await page.keyboard.press("Control+Shift+E");
    await wait_for_toast(page, "思维导图只能用于笔记页面和 .md 文件");
    // The status bar offers the map only where it can open.
    expect(await page.locator(".nb-statusbar").getByRole("button", { name: "导图" }).count()).toBe(
      0,
    );
  });
});
