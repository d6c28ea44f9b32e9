// Image paths on disk: a relative path in a local note is read from the note's folder, one that
// cannot be read shows as a missing local image, and no path ever turns into a web request. An
// image chosen from disk is kept once, in its block.
import { mkdir, mkdtemp, readdir, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { invoke, start_app, type RunningApp } from "./support/app";
import type { PageDetail } from "../src/lib/types";
import { folder_row, open_folder_in_sidebar, start_writing } from "./support/ui";

// A 1×1 PNG.
const PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGNgYPj/HwADAgH/eL9ELQAAAABJRU5ErkJggg==",
  "base64",
);

let app: RunningApp;
let page: Page;
let folder: string;
const outside: string[] = [];

beforeAll(async () => {
  folder = await mkdtemp(join(tmpdir(), "quirlo-e2e-images-"));
  await mkdir(join(folder, "images"));
  await writeFile(join(folder, "images", "whale.png"), PNG);
  await writeFile(
    join(folder, "Trip.md"),
    "# Trip\n\n![](images/whale.png)\n\n![](images/gone.png)\n",
  );
  app = await start_app();
  page = await app.open();
  page.on("request", (request) => {
    if (!request.url().startsWith(app.url.slice(0, app.url.indexOf("/?"))))
      outside.push(request.url());
  });
  await open_folder_in_sidebar(page, folder, "Trip");
  await folder_row(page, folder).click();
});
afterAll(async () => {
  await app.stop();
  await rm(folder, { recursive: true, force: true });
});

const figures = () => page.locator(".nb-editor-image");

async function add_image_block(address: string) {
  await page.keyboard.type("/image");
  await page.locator('.nb-slash-menu [data-slash-type="image"]').click();
  const field = page.locator(".nb-image-empty .nb-media-address-input").last();
  await field.fill(address);
  await field.press("Enter");
}

describe("relative image paths", () => {
  it("reads them from a local note's folder and shows a missing one as missing", async () => {
    await folder_row(page, join(folder, "Trip.md")).click();
    await page.locator(".nb-local-path").waitFor();
    await expect
      .poll(() => figures().first().locator("img").getAttribute("src"))
      .toMatch(/^data:image\/png;base64,/);
    const missing = figures().nth(1).locator(".nb-image-missing");
    expect(await missing.locator("code").textContent()).toBe(join(folder, "images", "gone.png"));

    // Typed into a new image block below the note's heading, the path is read from the note's
    // folder too and the file keeps the path as typed, in its place.
    await page.locator(".nb-local-doc .nb-editor-editable", { hasText: "Trip" }).click();
    await page.keyboard.press("End");
    await page.keyboard.press("Enter");
    await add_image_block("images/whale.png");
    await expect.poll(() => figures().count()).toBe(3);
    await expect
      .poll(() => figures().nth(1).locator("img").getAttribute("src"))
      .toMatch(/^data:image\/png;base64,/);
    expect(await figures().nth(2).locator(".nb-image-missing code").textContent()).toBe(
      join(folder, "images", "gone.png"),
    );
    await expect
      .poll(() => readFile(join(folder, "Trip.md"), "utf8"))
      .toBe("# Trip\n\n![](images/whale.png)\n\n![](images/whale.png)\n\n![](images/gone.png)\n");
    expect(outside).toEqual([]);
  });

  it("shows a path typed into a workspace page as a missing local image, never a web address", async () => {
    await start_writing(page, "Whales");
    await add_image_block("images/whale.png");
    const missing = page.locator(".nb-page-view .nb-image-missing");
    await missing.waitFor();
    expect(await missing.locator("code").textContent()).toBe("images/whale.png");
    expect(await page.locator(".nb-page-view .nb-editor-image img").count()).toBe(0);
    expect(outside).toEqual([]);
  });
});

describe("an image chosen from disk", () => {
  it("is kept once: in the block that shows it, with no copy under the assets", async () => {
    const id = await start_writing(page, "Chosen");
    await page.keyboard.type("/image");
    await page.locator('.nb-slash-menu [data-slash-type="image"]').click();
    const chooser = page.waitForEvent("filechooser");
    await page.locator(".nb-page-view .nb-image-choose").click();
    await (await chooser).setFiles({ name: "whale.png", mimeType: "image/png", buffer: PNG });
    const stored = async () => {
      const detail = await invoke<PageDetail>(page, "get_page_detail", { id });
      return detail.blocks.filter((block) => block.blockType === "image").map((b) => b.props.url);
    };
    await expect.poll(stored).toEqual([`data:image/png;base64,${PNG.toString("base64")}`]);
    const assets = join(app.baseDir, "Quirlo-data", "assets");
    expect(await readdir(assets).catch(() => [])).toEqual([]);
  });
});
