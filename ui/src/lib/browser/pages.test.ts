// @vitest-environment happy-dom
import { call, use_fresh_browser } from "./browser-fixture";
import { describe, expect, it } from "vitest";
import type { DatabaseView } from "../commands/database";
import { PAGE_ROWS, pages_from_rows, type PageRow } from "../page-rows";
import type { Block, Page, PageDetail, PageTag, SearchHit } from "../types";
import { CYCLE_MESSAGE } from "./pages";
import { load_browser_store } from "./workspace-store";

const create = (title: string, parentId: string | null = null, pageType = "doc") =>
  call<Page>("create_page", { input: { title, parentId, pageType } });
const live_ids = async () => (await call<Page[]>("list_pages")).map((page) => page.title);

function paragraph(id: string, content: string): Record<string, unknown> {
  return { id, blockType: "paragraph", content, plainText: content, props: {}, sortOrder: 0 };
}

use_fresh_browser();

describe("page tree", () => {
  it("lists the same pages in rows", async () => {
    const parent = await create("父");
    await create("子", parent.id);
    await call("update_page", { id: parent.id, patch: { isFavorite: true } });
    const records = await call<Page[]>("list_pages");
    const rows = await call<PageRow[]>("list_pages", PAGE_ROWS);
    expect(rows.map((row) => [row[2], row[6]])).toEqual(
      records.map((page) => [page.title, page.title === "父" ? 1 : 0]),
    );
    expect(pages_from_rows(rows)).toEqual(records);
  });

  it("answers a page's blocks in parts that add up to the whole page", async () => {
    const parent = await create("父");
    const page = await create("长", parent.id);
    const blocks = ["a", "b", "c", "d", "e"].map((id) => paragraph(id, id));
    await call<Block[]>("save_page_blocks", { pageId: page.id, blocks });
    const whole = await call<PageDetail>("get_page_detail", { id: page.id });
    const part = (args: Record<string, number>) =>
      call<Record<string, unknown>>("get_page_detail", { id: page.id, ...args });
    expect(await part({ limit: 2 })).toEqual({
      ...whole,
      blocks: whole.blocks.slice(0, 2),
      blockCount: 5,
    });
    expect(await part({ from: 2, limit: 2 })).toEqual({
      page: whole.page,
      blocks: whole.blocks.slice(2, 4),
      blockCount: 5,
    });
    expect(await part({ from: 4, limit: 2 })).toMatchObject({ blocks: whole.blocks.slice(4) });
  });

  it("trashes a subtree, restores a child whose parent stays trashed to the top level", async () => {
    const parent = await create("父");
    const child = await create("子", parent.id);
    await create("孙", child.id);
    await call("trash_page", { id: parent.id });
    expect(await live_ids()).toEqual(["欢迎使用 栖页 (Quirlo)"]);
    await call("restore_page", { id: child.id });
    expect(await live_ids()).toEqual(["欢迎使用 栖页 (Quirlo)", "子", "孙"]);
    expect((await call<PageDetail>("get_page_detail", { id: child.id })).page.parentId).toBeNull();
    // The live child survives emptying the trash that held its old parent.
    await call("empty_trash");
    expect(await live_ids()).toEqual(["欢迎使用 栖页 (Quirlo)", "子", "孙"]);
    expect(await call<Page[]>("list_trashed_pages")).toEqual([]);
  });

  it("refuses to move a page under its own descendant and ignores a parent equal to itself", async () => {
    const top = await create("顶");
    const middle = await create("中", top.id);
    const bottom = await create("底", middle.id);
    await expect(
      call("update_page", { id: top.id, patch: { parentId: bottom.id } }),
    ).rejects.toThrow(CYCLE_MESSAGE);
    const same = await call<Page>("update_page", {
      id: top.id,
      patch: { parentId: top.id, title: "顶部" },
    });
    expect([same.parentId, same.title]).toEqual([null, "顶部"]);
  });

  it.each(["get_page_detail", "update_page", "restore_page", "duplicate_page"])(
    "%s fails for an unknown id",
    async (name) => {
      await expect(call(name, { id: "nope", patch: {} })).rejects.toThrow("未找到页面 (nope)");
    },
  );

  it("duplicates a database with new column ids, mapped cells and the group column", async () => {
    const page = await create("表", null, "database");
    const original = await call<DatabaseView>("get_database", { pageId: page.id });
    expect(original.columns.map((column) => column.name)).toEqual(["名称", "状态", "标签", "日期"]);
    const status = original.columns[1];
    const labels = original.rows.map(
      (row) => status?.options.find((o) => o.id === row.cells[status.id])?.label,
    );
    expect(labels).toEqual(["进行中", "未开始"]);
    const copy = await call<Page>("duplicate_page", { id: page.id });
    expect(copy.title).toBe("表 (副本)");
    const view = await call<DatabaseView>("get_database", { pageId: copy.id });
    const copied = view.columns[1];
    expect(copied?.id).not.toBe(status?.id);
    expect(view.groupByColId).toBe(copied?.id);
    expect(view.rows[0]?.cells[copied?.id ?? ""]).toBe(original.rows[0]?.cells[status?.id ?? ""]);
    expect(view.rows.every((row) => row.linkedPageId === null)).toBe(true);
  });

  it("deleting a page clears links to it and rows linked to it", async () => {
    const db = await create("库", null, "database");
    const target = await create("目标");
    const view = await call<DatabaseView>("get_database", { pageId: db.id });
    await call("upsert_db_row", { row: { ...view.rows[0], linkedPageId: target.id } });
    await call("delete_page_permanently", { id: target.id });
    const after = await call<DatabaseView>("get_database", { pageId: db.id });
    expect(after.rows).toHaveLength(2);
    expect(after.rows[0]?.linkedPageId).toBeNull();
  });
});

describe("blocks, links, tags and search", () => {
  it("links by title in any case, never to itself or to a trashed page", async () => {
    const source = await create("来源");
    const target = await create("Target Page");
    const trashed = await create("废弃");
    await call("trash_page", { id: trashed.id });
    await call<Block[]>("save_page_blocks", {
      pageId: source.id,
      blocks: [
        paragraph("b1", "见 [[target page]] 与 [[来源]] 和 [[废弃]]"),
        paragraph("b2", "再 [[TARGET PAGE]]"),
      ],
    });
    expect(await call("list_page_links")).toEqual([{ source: source.id, target: target.id }]);
    const detail = await call<PageDetail>("get_page_detail", { id: target.id });
    expect(detail.backlinks).toEqual([
      {
        sourcePageId: source.id,
        sourceTitle: "来源",
        sourceIcon: "📄",
        excerpt: "见 [[target page]] 与 [[来源]] 和 [[废弃]]",
      },
    ]);
  });

  it("links labelled and heading wiki links, a note before a folder page", async () => {
    const source = await create("来源");
    const folder = await create("导入笔记");
    await call("update_page", { id: folder.id, patch: { icon: "📁" } });
    const note = await create("导入笔记");
    const table = await create("表格视图");
    await call<Block[]>("save_page_blocks", {
      pageId: source.id,
      blocks: [paragraph("b1", "[[表格视图|表格]] [[导入笔记#开始]]")],
    });
    const links = await call<{ target: string }[]>("list_page_links");
    expect(links.map((link) => link.target).sort()).toEqual([note.id, table.id].sort());
  });

  it("keeps creation times of kept blocks and takes code text from the content", async () => {
    const page = await create("块");
    const [first] = await call<Block[]>("save_page_blocks", {
      pageId: page.id,
      blocks: [paragraph("b1", "一")],
    });
    const blocks = await call<Block[]>("save_page_blocks", {
      pageId: page.id,
      blocks: [
        paragraph("b1", "二"),
        { ...paragraph("", "x = 1"), blockType: "code", plainText: "" },
      ],
    });
    expect(blocks[0]?.createdAt).toBe(first?.createdAt);
    expect(blocks[1]?.plainText).toBe("x = 1");
    expect(blocks[1]?.id).not.toBe("");
  });

  it("collects tags by the boundary rule, grouped without case, most pages first", async () => {
    await call("delete_page_permanently", { id: "page-welcome" });
    const a = await create("甲");
    const b = await create("乙");
    await call("save_page_blocks", {
      pageId: a.id,
      blocks: [paragraph("t1", "#工作 #Plan a#no #123 #x/ #a//b")],
    });
    await call("save_page_blocks", { pageId: b.id, blocks: [paragraph("t2", "(#plan) #工作")] });
    expect(await call<PageTag[]>("list_page_tags")).toEqual([
      { tag: "Plan", pageIds: [a.id, b.id] },
      { tag: "工作", pageIds: [a.id, b.id] },
      { tag: "x", pageIds: [a.id] },
    ]);
  });

  it("keeps the tags up to date as pages are edited, trashed, restored, copied and removed", async () => {
    await call("delete_page_permanently", { id: "page-welcome" });
    const a = await create("甲");
    const b = await create("乙");
    await call("save_page_blocks", { pageId: a.id, blocks: [paragraph("t1", "#old #both")] });
    await call("save_page_blocks", { pageId: b.id, blocks: [paragraph("t2", "#both")] });
    const tags = async () =>
      (await call<PageTag[]>("list_page_tags")).map(
        ({ tag, pageIds }) => `${tag}:${pageIds.length}`,
      );
    expect(await tags()).toEqual(["both:2", "old:1"]);
    const steps: [string, () => Promise<unknown>, string[]][] = [
      [
        "saved",
        () => call("save_page_blocks", { pageId: a.id, blocks: [paragraph("t1", "#new #both")] }),
        ["both:2", "new:1"],
      ],
      [
        "a block upserted",
        () =>
          call("upsert_block", {
            block: {
              id: "t3",
              pageId: b.id,
              blockType: "paragraph",
              content: "#new",
              plainText: "#new",
            },
          }),
        ["both:2", "new:2"],
      ],
      ["trashed", () => call("trash_page", { id: b.id }), ["both:1", "new:1"]],
      ["restored", () => call("restore_page", { id: b.id }), ["both:2", "new:2"]],
      ["copied", () => call("duplicate_page", { id: a.id }), ["both:3", "new:3"]],
      ["removed", () => call("delete_page_permanently", { id: b.id }), ["both:2", "new:2"]],
    ];
    for (const [what, step, expected] of steps) {
      await step();
      expect({ what, tags: await tags() }).toEqual({ what, tags: expected });
    }
  });

  it("reads again only the blocks of a page that changed when listing tags", async () => {
    const pages = await Promise.all(["一", "二", "三"].map((title) => create(title)));
    for (const [index, page] of pages.entries()) {
      await call("save_page_blocks", { pageId: page.id, blocks: [paragraph(`k${index}`, "#tag")] });
    }
    await call("list_page_tags");
    // Every stored block's text now counts its reads.
    const read: string[] = [];
    for (const block of load_browser_store().blocks) {
      let text = block.plainText;
      Object.defineProperty(block, "plainText", {
        get: () => (read.push(block.id), text),
        set: (value: string) => (text = value),
      });
    }
    await call("list_page_tags");
    expect(read).toEqual([]);
    await call("save_page_blocks", { pageId: pages[1]?.id, blocks: [paragraph("k1", "#其他")] });
    read.length = 0;
    const listed = await call<PageTag[]>("list_page_tags");
    expect(read).toEqual([]);
    expect(listed.map((tag) => tag.tag)).toEqual(["tag", "其他"]);
  });

  it("searches titles, then blocks, then rows, requiring every term", async () => {
    const page = await create("alpha 计划");
    await call("save_page_blocks", {
      pageId: page.id,
      blocks: [paragraph("s1", "Alpha beta 文本"), paragraph("s2", "alpha only")],
    });
    const db = await create("库", null, "database");
    const view = await call<DatabaseView>("get_database", { pageId: db.id });
    const title = view.columns[0]?.id ?? "";
    await call("upsert_db_row", {
      row: { pageId: db.id, cells: { [title]: "beta alpha 行" }, linkedPageId: null },
    });
    const hits = await call<SearchHit[]>("search_workspace", { query: " ALPHA  beta " });
    expect(hits.map((hit) => [hit.pageId, hit.blockId, hit.snippet])).toEqual([
      [page.id, "s1", "Alpha beta 文本"],
      [db.id, null, "beta alpha 行"],
    ]);
    const recent = await call<SearchHit[]>("search_workspace", { query: "  " });
    expect(recent.map((hit) => hit.snippet).sort()).toEqual([
      "多维数据库页面",
      "最近访问的文档页面",
      "最近访问的文档页面",
    ]);
  });

  it("lists open to-dos with their due text, skipping checked and empty ones", async () => {
    const page = await create("待办");
    const todo = (id: string, text: string, props: Record<string, unknown>) => ({
      ...paragraph(id, text),
      blockType: "todo",
      props,
    });
    await call("save_page_blocks", {
      pageId: page.id,
      blocks: [
        todo("a", " 买菜 ", { dueAt: " 2026-12-20 " }),
        todo("b", "完成", { checked: true }),
        todo("c", "", {}),
      ],
    });
    expect(await call("list_open_todos")).toEqual([
      {
        blockId: "a",
        pageId: page.id,
        pageTitle: "待办",
        pageIcon: "📄",
        text: "买菜",
        dueAt: "2026-12-20",
      },
    ]);
  });
});
