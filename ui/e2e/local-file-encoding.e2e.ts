// A local Markdown file that is not UTF-8: the editor names its encoding and how it was told, a
// guess is not written over, choosing the right encoding reads the file again, and the edit is
// saved in that encoding alone.
import { readFile, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { scratch_folder, start_app, type RunningApp } from "./support/app";
import { folder_row, open_folder_in_sidebar, wait_for_toast } from "./support/ui";

// "東京" in Shift_JIS: four bytes, which GBK reads too ("搶嫗"): the detector can only guess.
const SHIFT_JIS = Buffer.from("938c8b9e", "hex");
// A longer text in Big5, which the detector tells with confidence.
const BIG5_TEXT = "這是繁體中文的文字。台北是臺灣最大的城市，我們今天去買東西。";

let app: RunningApp;
let page: Page;
let folder: string;

beforeAll(async () => {
  folder = await scratch_folder("quirlo-e2e-encoding-");
  await writeFile(join(folder, "tokyo.md"), SHIFT_JIS);
  app = await start_app();
  page = await app.open();
  await open_folder_in_sidebar(page, folder, "Legacy");
  await folder_row(page, folder).click();
});
afterAll(async () => {
  await app.stop();
});

const encoding_button = () => page.locator(".nb-local-encoding-button");
const file_bytes = (name: string) => readFile(join(folder, name));
const as_shift_jis = (bytes: Buffer) => new TextDecoder("shift_jis").decode(bytes);

async function type_at_end(text: string) {
  await page.locator(".nb-local-doc .nb-editor-block").last().click();
  await page.keyboard.press("End");
  await page.keyboard.press("Enter");
  await page.keyboard.type(text);
}

describe("local Markdown file in a legacy encoding", () => {
  it("names a guessed encoding, refuses to write over it, and saves in the one chosen", async () => {
    await folder_row(page, join(folder, "tokyo.md")).click();
    await wait_for_toast(page, "正在直编本地文件：tokyo.md");
    await page.locator(".nb-local-encoding.is-guessed").waitFor();
    expect(await encoding_button().textContent()).toBe("编码 GBK（猜测）");
    await page.locator(".nb-local-doc .nb-editor-block", { hasText: "搶嫗" }).waitFor();

    // Typed over a guess, nothing is written and the user is told why.
    await type_at_end("x");
    await wait_for_toast(page, "无法确定这个文件的编码");
    expect((await file_bytes("tokyo.md")).equals(SHIFT_JIS)).toBe(true);

    // The user chooses Shift_JIS: the file is read again in it and the pending edit is dropped.
    await encoding_button().click();
    await page.getByRole("menu", { name: "用此编码重新读取" }).waitFor();
    await page.getByRole("menuitem", { name: /^Shift_JIS/ }).click();
    await wait_for_toast(page, "已按 Shift_JIS 重新读取「tokyo.md」");
    await expect.poll(() => encoding_button().textContent()).toBe("编码 Shift_JIS（已选择）");
    await page.locator(".nb-local-doc .nb-editor-block", { hasText: "東京" }).waitFor();
    expect(await page.locator(".nb-local-encoding.is-guessed").count()).toBe(0);

    // A new line is written in Shift_JIS after the old bytes, which stay as they were.
    await type_at_end("新しい行：東京");
    await expect
      .poll(async () => as_shift_jis(await file_bytes("tokyo.md")))
      .toContain("新しい行：東京");
    const saved = await file_bytes("tokyo.md");
    expect(saved.subarray(0, SHIFT_JIS.length).equals(SHIFT_JIS)).toBe(true);
    expect(as_shift_jis(saved)).toBe("東京\n\n新しい行：東京\n");
    expect(() => new TextDecoder("utf-8", { fatal: true }).decode(saved)).toThrow();
  });

  it("names an encoding it detected and keeps writing in it", async () => {
    const bytes = await big5_bytes();
    await writeFile(join(folder, "taipei.md"), bytes);
    await folder_row(page, join(folder, "taipei.md")).click();
    await wait_for_toast(page, "正在直编本地文件：taipei.md");
    await expect.poll(() => encoding_button().textContent()).toBe("编码 Big5（自动识别）");
    await page.locator(".nb-local-doc .nb-editor-block", { hasText: "台北是臺灣" }).waitFor();
    await type_at_end("再見");
    const big5 = new TextDecoder("big5");
    await expect.poll(async () => big5.decode(await file_bytes("taipei.md"))).toContain("再見");
    expect((await file_bytes("taipei.md")).subarray(0, bytes.length).equals(bytes)).toBe(true);
  });
});

/** The Big5 bytes of the sample text, as the encoding table holds them. */
async function big5_bytes(): Promise<Buffer> {
  const table = JSON.parse(
    await readFile(join(import.meta.dirname, "../../testdata/encodings/samples.json"), "utf8"),
  ) as { samples: { label: string; hex: string; text: string }[] };
  const sample = table.samples.find((entry) => entry.label === "Big5");
  if (sample === undefined || !sample.text.startsWith(BIG5_TEXT)) throw new Error("no Big5 sample");
  return Buffer.from(sample.hex, "hex");
}
