// Themes, CSS snippets and custom fonts through the settings, and the openers that lead there.
import { writeFile } from "node:fs/promises";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { scratch_folder, start_app, type RunningApp, window_started } from "./support/app";
import { create_page, rendered, setting, wait_for_toast } from "./support/ui";

const FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const TRACKER = "tracker.invalid";

let app: RunningApp;
let page: Page;
let plugin: string;
const outside: string[] = [];

beforeAll(async () => {
  const files = await scratch_folder("quirlo-e2e-themes-");
  plugin = join(files, "leaky.css");
  await writeFile(
    plugin,
    [
      "/* @name: Leaky\n@kind: snippet */",
      `@import url("https://${TRACKER}/a.css");`,
      `.nb-app-shell { background-image: url(https://${TRACKER}/pixel.png); }`,
      `input[value^="a"] { background: url('//${TRACKER}/a') }`,
      ".nb-editor-h1 { letter-spacing: 0.3em; }",
    ].join("\n"),
  );
  const answers = join(files, "answers.txt");
  await writeFile(answers, `${plugin}\n`);
  // The one native dialog of this journey (the plugin import) answers from this file.
  process.env.QUIRLO_TEST_DIALOG_ANSWERS = answers;
  app = await start_app();
  delete process.env.QUIRLO_TEST_DIALOG_ANSWERS;
  await app.context.route(`**/*${TRACKER}*/**`, (route) => route.abort());
  page = await app.open();
  page.on("request", (request) => {
    if (!request.url().startsWith(new URL(app.url).origin)) outside.push(request.url());
  });
  await create_page(page, "主题测试");
});
afterAll(async () => app.stop());

const bg_primary = () =>
  page.evaluate(() =>
    getComputedStyle(document.documentElement).getPropertyValue("--bg-primary").trim(),
  );
const settings = () => page.getByRole("dialog", { name: "偏好设置中心" });
const plugin_file = (...parts: string[]) => join(app.baseDir, "Quirlo-data", "plugins", ...parts);

describe("openers", () => {
  it("the page menu's custom font button leads to the appearance settings", async () => {
    await page.getByRole("button", { name: "页面排版与更多操作" }).click();
    await page.getByText("配置本地字体路径 / 教程…").waitFor();
    await page.getByTitle("点击前往设置字体文件路径或官网教程").click();
    await settings().getByRole("heading", { name: "外观主题与阅读排版" }).waitFor();
    await page.keyboard.press("Escape");
  });

  it("the theme picker leads to the theme workshop", async () => {
    await page.getByRole("button", { name: /^外观主题：/ }).click();
    await page.getByRole("button", { name: "主题工坊与样式插件…" }).click();
    await settings().getByRole("heading", { name: "自定义主题工坊与可分享样式插件生态" }).waitFor();
  });
});

describe("themes and snippets", () => {
  it("picks a built-in theme", async () => {
    const card = settings().getByRole("article", { name: "Dracula 暗夜极客紫" });
    await card.getByRole("button", { name: "启用主题" }).click();
    await wait_for_toast(page, "已切换至主题「Dracula 暗夜极客紫」");
    await expect.poll(bg_primary).toBe("#282a36");
    await card.getByRole("button", { name: "当前使用中" }).waitFor();
  });

  it("builds, saves and enables a theme", async () => {
    await settings().getByRole("button", { name: "新建自定义主题" }).click();
    const studio = settings().getByLabel("主题工坊");
    await studio.getByLabel("主题名称").fill("Dusk Test");
    await studio.getByLabel("主画布背景 (bgPrimary)", { exact: true }).fill("#123456");
    await expect.poll(bg_primary).toBe("#123456"); // the live preview
    // The draft's CSS is previewed over the active theme's, which stays.
    await studio.getByLabel("附加主题专属 CSS（可选）").fill(".nb-editor-h1 { color: #654321; }");
    const plugin_styles = () => page.locator("#vorpen-active-style-plugins").textContent();
    await expect.poll(plugin_styles).toContain("/* [Theme Builder Live Preview] */");
    expect(await plugin_styles()).toContain("/* [Theme Plugin: dracula-dark] */");
    expect(await plugin_styles()).toContain(".nb-editor-h1 { color: #654321; }");
    await studio.getByRole("button", { name: "保存为主题插件并启用" }).click();
    await wait_for_toast(page, "主题插件「Dusk Test」已保存并立即生效");
    await expect.poll(bg_primary).toBe("#123456");
    expect(existsSync(plugin_file("themes", "dusk-test.quirlo-theme.json"))).toBe(true);
    await page.keyboard.press("Escape");
    await page.reload();
    await window_started(page);
    await expect.poll(bg_primary).toBe("#123456");
  });

  it("switches a snippet on", async () => {
    await page.getByRole("button", { name: /^外观主题：/ }).click();
    await page.getByRole("button", { name: "主题工坊与样式插件…" }).click();
    await settings().getByRole("switch", { name: "切换 工程师点阵网格信纸背景" }).click();
    await wait_for_toast(page, "已开启样式插件「工程师点阵网格信纸背景」");
    await expect
      .poll(() => page.locator("#vorpen-active-style-plugins").textContent())
      .toContain("[Style Snippet: dot-grid-canvas]");
  });

  it("imports a plugin whose CSS would reach the network, and nothing leaves the page", async () => {
    await settings().getByRole("button", { name: "安装外部插件 (.css / .json)" }).click();
    await wait_for_toast(page, "已安装样式插件「Leaky」");
    const css = () => page.locator("#vorpen-active-style-plugins").textContent();
    await expect.poll(css).toContain("letter-spacing: 0.3em");
    expect(await css()).not.toContain(TRACKER);
    await rendered(page);
    expect(outside).toEqual([]);
  });
});

describe("custom fonts", () => {
  it("loads a font file and registers it", async () => {
    await settings().getByRole("button", { name: "外观与排版" }).click();
    await settings().getByLabel("字体文件路径").fill(`"${FONT}"`);
    await settings().getByRole("button", { name: "加载并启用字体" }).click();
    await settings().getByText("已加载并启用自定义字体「DejaVuSans」").waitFor();
    const families = await page.evaluate(() => [...document.fonts].map((face) => face.family));
    expect(families.some((family) => family.includes("QuirloUserCustomFont"))).toBe(true);
    await expect.poll(() => setting(page, "fontStyle")).toBe("custom");
    // The two settings are written apart: the fonts' write may still be on its way.
    const stored_fonts = async () =>
      (
        JSON.parse((await setting(page, "appearance.customFonts")) ?? "{}") as {
          fonts?: { name: string; path: string }[];
        }
      ).fonts;
    await expect.poll(stored_fonts).toMatchObject([{ name: "DejaVuSans", path: FONT }]);
  });

  it("the page menu names the font and its link leads back to the settings", async () => {
    await page.keyboard.press("Escape");
    await page.getByRole("button", { name: "页面排版与更多操作" }).click();
    await page.getByTitle("启用自定义字体：DejaVuSans").waitFor();
    await page.getByRole("button", { name: "管理自定义字体（当前：DejaVuSans）…" }).click();
    await settings().getByRole("heading", { name: "外观主题与阅读排版" }).waitFor();
  });
});
