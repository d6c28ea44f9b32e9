// The settings centre's assistant, editor and backup sections: the assistant's key never comes
// back to the page, and each control writes what it shows.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { readdir } from "node:fs/promises";
import type { Page } from "playwright-core";
import { invoke, scratch_folder, start_app, type RunningApp } from "./support/app";
import { setting } from "./support/ui";

let app: RunningApp;
let page: Page;

beforeAll(async () => {
  app = await start_app();
  page = await app.open();
});
afterAll(async () => app.stop());

async function section(label: string) {
  const dialog = page.getByRole("dialog", { name: "偏好设置中心" });
  if ((await dialog.count()) === 0) await page.keyboard.press("Control+,");
  await dialog.getByRole("button", { name: label, exact: true }).click();
  return dialog;
}

describe("the assistant section", () => {
  it("shows a placeholder for the stored key and keeps it while other fields change", async () => {
    await invoke(page, "set_setting", {
      key: "ai.config",
      value: JSON.stringify({ enabled: true, baseUrl: "", apiKey: "sk-stored", model: "m" }),
    });
    const events: unknown[] = [];
    await page.exposeFunction("recordAiEvent", (detail: unknown) => events.push(detail));
    await page.evaluate(() =>
      window.addEventListener("quirlo:ai-config", (event) =>
        (window as unknown as { recordAiEvent(d: unknown): void }).recordAiEvent(
          (event as CustomEvent<unknown>).detail,
        ),
      ),
    );
    const dialog = await section("AI 写作助手");
    const key = dialog.getByLabel("密钥");
    await expect.poll(() => key.inputValue()).toBe("••••••••");
    expect(await page.content()).not.toContain("sk-stored");

    await dialog.getByLabel("服务商").selectOption("ollama");
    await expect
      .poll(() => dialog.getByLabel("接口地址").inputValue())
      .toBe("http://127.0.0.1:11434/v1");
    expect(await dialog.getByLabel("模型").inputValue()).toBe("qwen2.5");
    await expect.poll(() => events.length).toBe(1);
    expect(JSON.stringify(events)).not.toContain("sk-stored");
    // The back end still holds a key: it answers the placeholder, never the key.
    expect(JSON.parse((await setting(page, "ai.config")) ?? "{}")).toMatchObject({
      apiKey: "••••••••",
      baseUrl: "http://127.0.0.1:11434/v1",
      model: "qwen2.5",
    });

    // Choosing "other" clears the address and the model; an edited key replaces the stored one.
    await dialog.getByLabel("服务商").selectOption("custom");
    await expect.poll(() => dialog.getByLabel("模型").inputValue()).toBe("");
    await key.fill("sk-new");
    await key.blur();
    await expect.poll(() => events.length).toBe(3);
    expect(JSON.stringify(events)).not.toContain("sk-new");
  });
});

describe("the editor and backup sections", () => {
  it("write the preferences and the backup options", async () => {
    const editor = await section("编辑器与排版模式");
    const rows = await editor.locator(".nb-editor-settings > .nb-settings-row").allTextContents();
    // Tab width first, then spellcheck, last in the section.
    expect(rows.slice(-2).map((row) => row.trim().split(/\s/)[0])).toEqual(["Tab", "浏览器"]);
    await editor.getByLabel("代码块自动折行 (Word Wrap)").uncheck();
    await editor.getByLabel("Tab 缩进空格宽度").selectOption("4");
    await editor.getByLabel("Markdown 源码模式").check();
    await expect
      .poll(async () => JSON.parse((await setting(page, "editorPreferences")) ?? "{}") as object)
      .toMatchObject({ codeWordWrap: false, tabSize: 4, viewMode: "source" });

    const backup = await section("备份与数据安全");
    // The switch follows the stored configuration once the back end answers.
    await backup.getByLabel("启动软件时自动创建安全备份").click();
    await backup.getByLabel("最大保留历史快照数量").selectOption("5");
    await expect
      .poll(async () =>
        invoke<{ autoBackupOnLaunch: boolean; maxBackups: number }>(page, "get_storage_info"),
      )
      .toMatchObject({ autoBackupOnLaunch: false, maxBackups: 5 });
  });
});

describe("the storage section", () => {
  it("switches the mirror, moves and fills its folder, and sets how pasted images are kept", async () => {
    const storage = await section("存储与路径");
    await storage.getByText(/便携模式（绿色免安装同目录）|自定义数据目录模式/).waitFor();
    const banner = page.locator(".nb-settings-banner");

    const mirror = storage.getByLabel("实时将页面同步保存为本地 .md 文件");
    // The switches follow the stored configuration once the back end answers.
    await mirror.click();
    await banner.getByText("已关闭实时 .md 磁盘镜像同步").waitFor();
    expect(await invoke<{ autoSyncMarkdown: boolean }>(page, "get_storage_info")).toMatchObject({
      autoSyncMarkdown: false,
    });
    await mirror.click();
    await banner.getByText("已开启页面实时同步保存为本地 .md 文件").waitFor();

    // The mirror keeps writing there until the application stops: removed after that.
    const folder = await scratch_folder("quirlo-e2e-mirror-");
    await storage.getByLabel("Markdown 镜像输出目录").fill(folder);
    await storage.getByRole("button", { name: "应用目录" }).click();
    await banner.getByText(`Markdown 实时同步目录已更新为：${folder}`).waitFor();
    await storage.getByRole("button", { name: "立即全量同步 .md 到磁盘" }).click();
    await banner.getByText(/^全量同步完成：已将 \d+ 篇页面导出镜像至 /).waitFor();
    expect((await readdir(folder)).some((name) => name.endsWith(".md"))).toBe(true);

    await storage.getByLabel("内嵌 Base64 编码").click();
    await banner.getByText("粘贴图片将以 Base64 内嵌于文档中").waitFor();
    expect(await invoke<{ imageSaveMode: string }>(page, "get_storage_info")).toMatchObject({
      imageSaveMode: "base64",
    });
    await expect
      .poll(async () => JSON.parse((await setting(page, "editorPreferences")) ?? "{}") as object)
      .toMatchObject({ imageSaveMode: "base64" });
  });

  it("registers the program with the desktop and removes it again", async () => {
    const storage = await section("存储与路径");
    const card = storage.getByTestId("shell-integration");
    await card.getByRole("button", { name: "一键注册 / 修复右键菜单" }).click();
    await card.getByText(/^已注册到系统的打开方式/).waitFor();
    await card.getByRole("button", { name: "移除右键菜单与关联" }).click();
    await card.getByText(/^尚未注册到系统/).waitFor();
    expect(await setting(page, "winShellIntegration")).toBe("disabled");
  });
});
