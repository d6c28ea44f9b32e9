// The import dialog against the real back end: chosen files, a real archive, a dropped archive
// and pasted Markdown.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { deflateRawSync } from "node:zlib";
import type { Page } from "playwright-core";
import { start_app, type RunningApp } from "./support/app";
import { tree_row } from "./support/ui";

let app: RunningApp;
let page: Page;

beforeAll(async () => {
  app = await start_app();
  page = await app.open();
});
afterAll(async () => app.stop());

const dialog = () => page.getByRole("dialog", { name: "导入与导出" });

function crc32(bytes: Buffer): number {
  let crc = ~0;
  for (const byte of bytes) {
    crc ^= byte;
    for (let k = 0; k < 8; k++) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
  }
  return ~crc >>> 0;
}

/** A deflated zip archive of the given files. */
function zip(files: Record<string, string>): Buffer {
  const locals: Buffer[] = [];
  const centrals: Buffer[] = [];
  let offset = 0;
  for (const [name, text] of Object.entries(files)) {
    const data = Buffer.from(text);
    const packed = deflateRawSync(data);
    const nameBytes = Buffer.from(name);
    const head = Buffer.alloc(30);
    head.writeUInt32LE(0x04034b50, 0);
    head.writeUInt16LE(20, 4);
    head.writeUInt16LE(0x0800, 6);
    head.writeUInt16LE(8, 8);
    head.writeUInt32LE(crc32(data), 14);
    head.writeUInt32LE(packed.length, 18);
    head.writeUInt32LE(data.length, 22);
    head.writeUInt16LE(nameBytes.length, 26);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(20, 4);
    central.writeUInt16LE(20, 6);
    central.writeUInt16LE(0x0800, 8);
    central.writeUInt16LE(8, 10);
    central.writeUInt32LE(crc32(data), 16);
    central.writeUInt32LE(packed.length, 20);
    central.writeUInt32LE(data.length, 24);
    central.writeUInt16LE(nameBytes.length, 28);
    central.writeUInt32LE(offset, 42);
    locals.push(head, nameBytes, packed);
    centrals.push(central, nameBytes);
    offset += 30 + nameBytes.length + packed.length;
  }
  const directory = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(centrals.length / 2, 8);
  end.writeUInt16LE(centrals.length / 2, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, directory, end]);
}

async function open_dialog() {
  await page.locator(".nb-sidebar-footer-btn", { hasText: "导入 / 导出" }).click();
  await dialog().waitFor();
}

async function figures(): Promise<string[]> {
  await dialog().locator(".nb-import-summary").waitFor();
  return dialog().locator(".nb-import-summary dd").allTextContents();
}

describe("import dialog", () => {
  it("imports two chosen files and shows the four figures", async () => {
    await open_dialog();
    await dialog()
      .locator('[data-testid="import-files-input"]')
      .setInputFiles([
        {
          name: "Alpha.md",
          mimeType: "text/markdown",
          buffer: Buffer.from("# Alpha\n\n[b](Beta.md)"),
        },
        { name: "Beta.md", mimeType: "text/markdown", buffer: Buffer.from("beta body") },
      ]);
    await dialog().getByText("已就绪文件：2 个").waitFor();
    await dialog().getByRole("button", { name: "立即导入 (2)" }).click();
    expect(await figures()).toEqual(["2", "0", "2", "1"]);
    await tree_row(page, "Alpha").waitFor();
    await page.keyboard.press("Escape");
    await dialog().waitFor({ state: "detached" });
  });

  it("migrates a real archive on the zip tab", async () => {
    await open_dialog();
    await dialog().getByRole("tab", { name: "Vorpen .zip 导出包迁移" }).click();
    const archive = zip({
      "Export-1a2b/Plans 0123456789abcdef0123456789abcdef.md": "plans",
      "Export-1a2b/Plans 0123456789abcdef0123456789abcdef/Week.md": "week",
      "Export-1a2b/Tasks 0123456789abcdef0123456789abcdef_all.csv": "Name,Status\nA,Done\n",
    });
    await dialog()
      .locator('[data-testid="import-zip-input"]')
      .setInputFiles({ name: "export.zip", mimeType: "application/zip", buffer: archive });
    await dialog().getByText("📦 export.zip").waitFor();
    await dialog().getByRole("button", { name: "开始迁移 Vorpen 导出包" }).click();
    expect(await figures()).toEqual(["2", "1", "2", "0"]);
    await tree_row(page, "Tasks").waitFor();
    await page.keyboard.press("Escape");
  });

  it("switches to the zip tab when an archive is dropped on the files tab", async () => {
    await open_dialog();
    const bytes = [...zip({ "x.md": "x" })];
    await dialog()
      .locator(".nb-import-drop")
      .evaluate((zone, data) => {
        const transfer = new DataTransfer();
        transfer.items.add(
          new File([new Uint8Array(data)], "drop.zip", { type: "application/zip" }),
        );
        zone.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true }));
      }, bytes);
    await dialog().getByText("📦 drop.zip").waitFor();
    expect(
      await dialog()
        .getByRole("tab", { name: "Vorpen .zip 导出包迁移" })
        .getAttribute("aria-selected"),
    ).toBe("true");
    await page.keyboard.press("Escape");
  });

  it("creates and opens a page from pasted Markdown", async () => {
    await open_dialog();
    await dialog().getByRole("tab", { name: "粘贴 Markdown" }).click();
    await dialog().locator(".nb-import-title").fill("Pasted note");
    await dialog().locator(".nb-import-markdown").fill("- [ ] first task");
    await dialog().getByRole("button", { name: "创建页面" }).click();
    await dialog().waitFor({ state: "detached" });
    await tree_row(page, "Pasted note").waitFor();
    await expect.poll(() => page.locator(".nb-page-title").inputValue()).toBe("Pasted note");
    await page.locator(".nb-page-view .nb-editor-editable", { hasText: "first task" }).waitFor();
  });

  it("imports files dropped onto the window, with the overlay while they are held over it", async () => {
    const files = [
      { name: "Dropped one.md", text: "# Dropped one\n\n[two](Dropped two.md)" },
      { name: "Dropped two.md", text: "second" },
    ];
    const transfer = await page.evaluateHandle((list) => {
      const data = new DataTransfer();
      for (const { name, text } of list)
        data.items.add(new File([text], name, { type: "text/markdown" }));
      return data;
    }, files);
    await page.dispatchEvent("body", "dragenter", { dataTransfer: transfer });
    await page.getByText("松开鼠标，批量导入至本地 Vorpen 工作区").waitFor();
    await page.dispatchEvent("body", "drop", { dataTransfer: transfer });
    await page.getByText("松开鼠标，批量导入至本地 Vorpen 工作区").waitFor({ state: "detached" });
    await tree_row(page, "Dropped two").waitFor();
    await expect.poll(() => page.locator(".nb-page-title").inputValue()).toBe("Dropped one");
    await page.getByText("已成功导入 2 个页面、0 个数据库、解析 1 处双链").waitFor();
  });
});
