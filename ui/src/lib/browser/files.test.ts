// @vitest-environment happy-dom
import { call, use_fresh_browser } from "./browser-fixture";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { strToU8, zipSync } from "fflate";
import { afterEach, beforeEach, describe, expect, it, onTestFinished } from "vitest";
import type { DatabaseView } from "../commands/database";
import type { ImportResult } from "../commands/import";
import type { LocalDocument } from "../commands/local-files";
import type { Block, Page, PageDetail } from "../types";
import { ARCHIVE_LIMITS, ARCHIVE_TOO_LARGE, workspace_files } from "./archive";
import { bytes_to_base64 } from "./host-bridge";
import { load_browser_store } from "./workspace-store";

use_fresh_browser();

async function import_csv(text: string): Promise<DatabaseView> {
  const result = await call<ImportResult>("import_markdown_tree", {
    entries: [{ relativePath: "表.csv", content: text }],
    parentId: null,
  });
  return call<DatabaseView>("get_database", { pageId: result.rootPageIds[0] });
}

describe("CSV tables", () => {
  it("type each column by the first rule all its values fit", async () => {
    const view = await import_csv(
      "\uFEFF名称,完成,数量,日期,链接,类别,状态,说明,\n" +
        `a 0123456789abcdef0123456789abcdef,1,3,2026-01-02,https://a.example,红,进行中,"有, 逗号，${"很长的说明".repeat(8)}",\n` +
        'b,0,-1.5,2026/1/3,http://b.example,蓝,,"多\n行",x\n',
    );
    expect(view.columns.map((column) => [column.name, column.colType])).toEqual([
      ["名称", "title"],
      ["完成", "checkbox"],
      ["数量", "number"],
      ["日期", "date"],
      ["链接", "url"],
      ["类别", "select"],
      ["状态", "status"],
      ["说明", "text"],
      ["列 9", "select"],
    ]);
    const [first, second] = view.rows;
    const cells = (row: typeof first) => view.columns.map((column) => row?.cells[column.id]);
    const status = view.columns[6];
    expect(cells(first).slice(0, 6)).toEqual([
      "a",
      true,
      3,
      "2026-01-02",
      "https://a.example",
      view.columns[5]?.options[0]?.id,
    ]);
    expect(cells(first)[6]).toBe(status?.options[0]?.id);
    expect(cells(second).slice(0, 3)).toEqual(["b", false, -1.5]);
    expect(cells(second)[7]).toBe("多\n行");
    expect(view.groupByColId).toBe(view.columns[5]?.id);
  });

  it("give the default database when the file has no lines", async () => {
    const view = await import_csv("\n , \n");
    expect(view.columns.map((column) => column.name)).toEqual(["名称", "状态", "标签", "日期"]);
  });
});

/** The archive with the inflated sizes its local headers and its directory declare set. */
function declaring(archive: Uint8Array, local: number | null, directory: number): Uint8Array {
  const view = new DataView(archive.buffer, archive.byteOffset, archive.byteLength);
  for (let at = 0; at + 4 <= archive.length; at += 1) {
    const signature = view.getUint32(at, true);
    if (signature === 0x04034b50 && local !== null) view.setUint32(at + 22, local, true);
    if (signature === 0x02014b50) view.setUint32(at + 24, directory, true);
  }
  return archive;
}

/** The archive with every declared inflated size set to 1 KB. */
function understated(archive: Uint8Array): Uint8Array {
  return declaring(archive, 1024, 1024);
}

function zip_base64(files: Record<string, string | Uint8Array> | Uint8Array): string {
  if (files instanceof Uint8Array) return bytes_to_base64(files);
  const entries: Record<string, Uint8Array> = {};
  for (const [name, data] of Object.entries(files))
    entries[name] = typeof data === "string" ? strToU8(data) : data;
  return bytes_to_base64(zipSync(entries));
}

describe("workspace archives", () => {
  it("read each text in its own encoding, as the back end does", async () => {
    const hex = (text: string) =>
      new Uint8Array((text.match(/../g) ?? []).map((pair) => parseInt(pair, 16)));
    await call<ImportResult>("import_vorpen_zip_bytes", {
      // "# Привет, мир! Это пример текста на русском языке." in Windows-1251, "# 会议记录" in GBK.
      zipBase64: zip_base64({
        "ru.md": hex(
          "2320cff0e8e2e5f22c20ece8f02120ddf2ee20eff0e8ece5f020f2e5eaf1f2e020ede020f0f3f1f1eaeeec20ffe7fbeae52e0a",
        ),
        "zh.md": hex("2320bbe1d2e9bcc7c2bc0a"),
      }),
      parentId: null,
    });
    const titles = load_browser_store().pages.map((page) => page.title);
    expect(titles).toEqual(
      expect.arrayContaining(["Привет, мир! Это пример текста на русском языке.", "会议记录"]),
    );
  });

  it("drop the Export- folder and __MACOSX, make folder notes, link rows and resolve links", async () => {
    const result = await call<ImportResult>("import_vorpen_zip_bytes", {
      zipBase64: `data:application/zip;base64,${zip_base64({
        "Export-1/项目 0123456789abcdef0123456789abcdef.md":
          "# 项目\n见 [任务](项目/任务.csv) 与 [缺失](无.md)",
        "Export-1/项目/任务.csv": "Name,Done\n第一步,No\n",
        "Export-1/项目/任务/第一步.md": "步骤",
        "Export-1/项目/计划.md":
          "# 计划\n回到 [项目](../项目%200123456789abcdef0123456789abcdef.md) 和 [自己](计划.md)\n![图](a.png)\n\n[[第一步]] [[项目]]",
        "Export-1/项目/a.png": new Uint8Array([137, 80, 78, 71]),
        "Export-1/项目/big.png": new Uint8Array(2 * 1024 * 1024 + 1),
        "__MACOSX/Export-1/._x.md": "# 不要",
      })}`,
      parentId: null,
    });
    expect(result).toMatchObject({
      importedPages: 3,
      importedDatabases: 1,
      importedBlocks: 5,
      // Two relative links and the wiki link to a page no anchor reached first.
      resolvedLinks: 3,
    });
    const store = load_browser_store();
    const titles = store.pages.map((page) => page.title);
    expect(titles).toEqual(["欢迎使用 栖页 (Quirlo)", "项目", "任务", "计划", "第一步"]);
    const project = store.pages[1] as Page;
    const plan = store.pages[3] as Page;
    expect([project.icon, project.parentId, plan.parentId]).toEqual(["📄", null, project.id]);
    const blocks = (page: Page) => store.blocks.filter((block) => block.pageId === page.id);
    expect(blocks(project)[0]?.content).toBe(
      `见 <a href="#" data-page-id="${store.pages[2]?.id}" class="nb-wiki-link">🗃️ 任务</a> 与 缺失`,
    );
    expect(blocks(plan)[0]?.content).toContain(`data-page-id="${project.id}"`);
    expect(blocks(plan)[0]?.content).toMatch(/和 自己$/);
    expect(JSON.stringify(blocks(plan))).toContain("data:image/png;base64,iVBORw==");
    const step = store.pages[4] as Page;
    expect(step.parentId).toBe(store.pages[2]?.id);
    expect(store.dbRows.find((row) => row.linkedPageId === step.id)).toBeDefined();
  });

  it("send a wiki link to the file it names before any page of that title", async () => {
    // The back end's fixture: testdata/import/wiki-vault, whose headings title its notes.
    await call("import_markdown_tree", {
      entries: [
        ["个人管理.md", "# 学习\n\n管理"],
        ["睡.md", "# 睡眠\n\n早睡"],
        ["日记/2024-01-01.md", "# 睡\n\n没睡好"],
        ["项目/notes.md", "# 学习笔记\n\n只有标题"],
        ["项目/计划.md", "# 计划\n\n本地"],
        [
          "index.md",
          "# 首页\n\n[[个人管理]] 与 [[睡]]，还有 [[学习笔记]]，`[[睡]]` 不算\n\n[[日记/2024-01-01|那天]] [[睡#第一节]]",
        ],
        ["项目/index.md", "# 项目首页\n\n[[计划]] 与 [[../个人管理]]"],
      ].map(([path, content]) => ({ relativePath: `笔记/${path}`, content })),
      parentId: null,
    });
    const store = load_browser_store();
    const id = (title: string) => store.pages.find((page) => page.title === title)?.id;
    const targets = (title: string) =>
      store.pageLinks
        .filter((link) => link.sourcePageId === id(title))
        .map((link) => store.pages.find((page) => page.id === link.targetPageId)?.title)
        .sort();
    expect(targets("首页")).toEqual(["学习", "学习笔记", "睡", "睡眠"].sort());
    expect(targets("项目首页")).toEqual(["学习", "计划"].sort());
    const [first, second] = store.blocks.filter((block) => block.pageId === id("首页"));
    expect(first?.content).toContain(`data-page-id="${id("睡眠")}"`);
    expect(first?.content).not.toContain(`data-page-id="${id("睡")}"`);
    expect(first?.content).toContain("<code>[[睡]]</code>");
    expect(second?.content).toContain(`data-wiki-target="睡" class="nb-wiki-link">📄 那天</a>`);
    expect(second?.content).toContain(`data-wiki-heading="第一节"`);
  });

  it("write imported titles and icons into page links as text", async () => {
    await call("import_markdown_tree", {
      entries: [
        { relativePath: "a.md", content: "[b](b.md)" },
        { relativePath: "b.md", content: '# <img src=x onerror="alert(1)">\n正文' },
      ],
      parentId: null,
    });
    const link = load_browser_store().blocks.find((block) =>
      block.content.includes("nb-wiki-link"),
    );
    expect(link?.content).toContain("📄 &lt;img src=x onerror=&quot;alert(1)&quot;&gt;</a>");
    expect(link?.content).not.toContain("<img");
  });

  describe("with the byte limit at 1 MiB", () => {
    // The same checks as at 100 MiB, without inflating hundreds of megabytes in a unit test.
    const limit = ARCHIVE_LIMITS.bytes;
    const MiB = 1024 * 1024;
    beforeEach(() => {
      ARCHIVE_LIMITS.bytes = MiB;
    });
    afterEach(() => {
      ARCHIVE_LIMITS.bytes = limit;
    });

    it.each([
      [
        "too many entries",
        () => Object.fromEntries([...Array(10_001).keys()].map((n) => [`${n}.md`, "x"])),
      ],
      [
        "too many inflated bytes",
        () => ({
          "a.md": new Uint8Array(0.55 * MiB),
          "b.md": new Uint8Array(0.55 * MiB),
        }),
      ],
      [
        "the headers understate what inflates",
        () => understated(zipSync({ "a.md": new Uint8Array(1.01 * MiB) })),
      ],
      [
        // Only the directory is read for this: the entry itself inflates to a few bytes.
        "the directory declares more than the limit",
        () => declaring(zipSync({ "a.md": strToU8("small") }), null, 2 * MiB),
      ],
      [
        "a bomb nested in an archive",
        () => ({ "inner.zip": zipSync({ "a.md": new Uint8Array(1.01 * MiB) }) }),
      ],
    ])("import nothing when %s", async (_, files) => {
      const before = load_browser_store().pages.length;
      await expect(
        call("import_vorpen_zip_bytes", { zipBase64: zip_base64(files()), parentId: null }),
      ).rejects.toThrow(ARCHIVE_TOO_LARGE);
      expect(load_browser_store().pages).toHaveLength(before);
    });
  });

  it("export a ZIP that unzip accepts, with safe names and numbered duplicates", async () => {
    const parent = await call<Page>("create_page", { input: { title: ".." } });
    await call("create_page", { input: { title: "A/B", parentId: parent.id } });
    await call("create_page", { input: { title: "a/b", parentId: parent.id } });
    await call("create_page", { input: { title: "长".repeat(120) } });
    const db = await call<Page>("create_page", { input: { title: "表", pageType: "database" } });
    await call("get_database", { pageId: db.id });
    const answer = await call<{ savedPath: string; base64: string }>(
      "export_workspace_zip_dialog",
      { defaultName: "备份" },
    );
    expect(answer.savedPath).toBe("备份.zip");
    const folder = mkdtempSync(join(tmpdir(), "quirlo-browser-zip-"));
    onTestFinished(() => rmSync(folder, { recursive: true, force: true }));
    const file = join(folder, "backup.zip");
    writeFileSync(file, Buffer.from(answer.base64, "base64"));
    expect(execFileSync("unzip", ["-t", file]).toString()).toContain("No errors detected");
    const names = execFileSync("unzip", ["-Z1", file]).toString().trim().split("\n").sort();
    expect(names).toEqual(
      [
        "Untitled.md",
        "Untitled/A_B.md",
        "Untitled/a_b (2).md",
        `${"长".repeat(66)}.md`,
        "欢迎使用 栖页 (Quirlo).md",
        "表.md",
        "表.csv",
      ].sort(),
    );
    expect(names.every((name) => Buffer.byteLength(name.split("/").pop() ?? "") < 255)).toBe(true);
    const csv = new TextDecoder("utf-8", { ignoreBOM: true }).decode(
      workspace_files(load_browser_store())["表.csv"],
    );
    expect(csv.slice(0, 27)).toBe("\uFEFF名称,状态,标签,日期\n示例条目 1,进行中,重要,");
  });

  it("come back from their own ZIP with each icon as the icon, not in the title", async () => {
    await call("create_page", { input: { title: "火箭", icon: "🚀" } });
    await call("create_page", { input: { title: "🎉 聚会" } });
    await call("create_page", { input: { title: "1️⃣ 第一", icon: "❤️" } });
    const answer = await call<{ base64: string }>("export_workspace_zip_dialog", {
      defaultName: "往返",
    });
    const before = load_browser_store().pages.length;
    await call("import_vorpen_zip_bytes", { zipBase64: answer.base64, parentId: null });
    const imported = load_browser_store()
      .pages.slice(before)
      .map((page) => [page.icon, page.title])
      .sort();
    expect(imported).toEqual(
      [
        ["🏠", "欢迎使用 栖页 (Quirlo)"],
        ["🚀", "火箭"],
        ["📄", "🎉 聚会"],
        ["❤️", "1️⃣ 第一"],
      ].sort(),
    );
  });

  it("show a cell that starts like a formula as text in the CSV, not in the Markdown", async () => {
    const db = await call<Page>("create_page", { input: { title: "表", pageType: "database" } });
    const view = await call<DatabaseView>("get_database", { pageId: db.id });
    const title = view.columns[0]?.id ?? "";
    const cells: [string, string][] = [
      ["=cmd|' /C calc'!A0", "'=cmd|' /C calc'!A0"],
      ['=HYPERLINK("http://h","x")', '"\'=HYPERLINK(""http://h"",""x"")"'],
      ["@SUM(A1)", "'@SUM(A1)"],
      ["+1+1", "'+1+1"],
      ["\tx", "'\tx"],
      ["\rx", '"\'\rx"'],
      ["-12", "-12"],
      ["+1.5e3", "+1.5e3"],
      ["a=b", "a=b"],
      // A cell's own apostrophe before a formula gets the guard too; before text it does not.
      ["'=x", "''=x"],
      ["'a", "'a"],
    ];
    for (const [index, [text]] of cells.entries()) {
      await call("upsert_db_row", {
        row: { pageId: db.id, id: `r${index}`, sortOrder: 10 + index, cells: { [title]: text } },
      });
    }
    const files = workspace_files(load_browser_store());
    const csv = new TextDecoder().decode(files["表.csv"]);
    for (const [, written] of cells) expect(csv).toContain(`\n${written},`);
    expect(new TextDecoder().decode(files["表.md"])).toContain("| =cmd\\|' /C calc'!A0 |");
  });
});

describe("local Markdown files and single pages", () => {
  it("open a never-saved file as its name heading, then keep what was saved", async () => {
    const path = "C:\\Quirlo\\notes\\计划.md";
    const first = await call<LocalDocument>("open_local_markdown_file", { filePath: path });
    expect([first.markdown, first.title, first.fileName]).toEqual([
      "# 计划\n\n",
      "计划",
      "计划.md",
    ]);
    await call("save_local_markdown_file", {
      filePath: path,
      blocks: null,
      rawMarkdown: "# 新\n\n正文",
      expectedUpdatedAt: null,
    });
    const again = await call<LocalDocument>("open_local_markdown_file", { filePath: path });
    expect([again.markdown, again.title]).toEqual(["# 新\n\n正文", "新"]);
  });

  it("export a page with its title line, numbered lists restarting and a database as a table", async () => {
    const page = await call<Page>("create_page", { input: { title: "导出" } });
    const item = (id: string, blockType: string, content: string, props = {}) => ({
      id,
      blockType,
      content,
      plainText: content,
      props,
      sortOrder: 0,
    });
    await call<Block[]>("save_page_blocks", {
      pageId: page.id,
      blocks: [
        item("1", "numbered", "一"),
        item("2", "numbered", "二"),
        item("3", "paragraph", "<b>粗</b>"),
        item("4", "numbered", "三"),
        item("5", "todo", "做", { checked: true }),
      ],
    });
    const exported = await call<{ filename: string; markdown: string }>("export_page_markdown", {
      id: page.id,
    });
    expect(exported).toEqual({
      filename: "导出.md",
      markdown: "# 📄 导出\n\n1. 一\n2. 二\n\n**粗**\n\n1. 三\n- [x] 做\n",
    });
    await expect(call("export_page_markdown", { id: "nope" })).rejects.toThrow("未找到页面 (nope)");
  });

  it("import one Markdown page under a parent, titled by its heading", async () => {
    const page = await call<Page>("import_markdown_page", {
      title: " ",
      markdown: "# 标题\n\n- 项",
      parentId: "page-welcome",
    });
    const detail = await call<PageDetail>("get_page_detail", { id: page.id });
    expect([
      detail.page.title,
      detail.page.parentId,
      detail.blocks.map((b) => b.blockType),
    ]).toEqual(["标题", "page-welcome", ["heading1", "bullet"]]);
  });
});
