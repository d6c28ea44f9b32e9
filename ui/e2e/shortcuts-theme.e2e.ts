// Recording shortcuts (with a conflict and a swap), resetting them, and switching themes; both
// survive a reload.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { has_command, invoke, start_app, type RunningApp, window_started } from "./support/app";
import { setting, wait_for_toast } from "./support/ui";

let app: RunningApp;
let page: Page;

beforeAll(async () => {
  app = await start_app();
  page = await app.open();
});
afterAll(async () => app.stop());

const row = (id: string) => page.locator(`tr[data-action-id="${id}"]`);
const pill = (id: string) => row(id).locator(".nb-shortcut-pill");
const overrides = async () =>
  JSON.parse((await setting(page, "keymap.overrides")) ?? "{}") as Record<string, string>;

async function open_shortcuts() {
  await page.keyboard.press("Control+,");
  await page.getByRole("dialog", { name: "偏好设置中心" }).waitFor();
  await page.getByRole("button", { name: "快捷键配置" }).click();
}

describe("keyboard shortcuts", () => {
  it("records a combination that conflicts and swaps it", async () => {
    await open_shortcuts();
    await pill("format.bold").click();
    await page.keyboard.press("Control+K");
    const banner = page.getByRole("alert");
    await banner.getByText("已被「全局搜索与快捷命令面板」占用").waitFor();
    await banner.getByRole("button", { name: "互换快捷键" }).click();
    await wait_for_toast(page, "已互换「文本加粗 (Bold)」与「全局搜索与快捷命令面板」的快捷键");
    expect(await pill("format.bold").textContent()).toBe("Ctrl + K");
    expect(await pill("app.search").textContent()).toBe("Ctrl + B");
    await expect.poll(overrides).toEqual({ "format.bold": "Ctrl+K", "app.search": "Ctrl+B" });
  });

  it("ignores a press without Ctrl, Alt or a function key and takes F5 alone", async () => {
    await pill("app.graph").click();
    await page.keyboard.press("Shift+A");
    expect(await pill("app.graph").textContent()).toBe("请按下组合键…");
    await page.keyboard.press("F5");
    await wait_for_toast(page, "已将「打开关系图谱」绑定为 F5");
    expect(await pill("app.graph").textContent()).toBe("F5");
  });

  it("uses the new binding after a reload", async () => {
    await page.reload();
    await window_started(page);
    await page.keyboard.press("Control+K");
    expect(await page.getByRole("dialog", { name: "全局搜索与命令面板" }).count()).toBe(0);
    await page.keyboard.press("Control+B");
    await page.getByRole("dialog", { name: "全局搜索与命令面板" }).waitFor();
    await page.keyboard.press("Escape");
  });

  it("answers a shortcut pressed as soon as the page takes keys, with the user's binding", async () => {
    // Before the interface has mounted, the start-up password is decided and the keymap read.
    await page.reload({ waitUntil: "domcontentloaded" });
    await page.keyboard.press("Control+B");
    await page.getByRole("dialog", { name: "全局搜索与命令面板" }).waitFor();
    await page.keyboard.press("Escape");
    await page.getByRole("dialog", { name: "全局搜索与命令面板" }).waitFor({ state: "detached" });
  });

  it("resets one action and then all of them", async () => {
    await open_shortcuts();
    await row("app.graph").getByRole("button", { name: "重置" }).click();
    await wait_for_toast(page, "已恢复「打开关系图谱」默认快捷键");
    expect(await pill("app.graph").textContent()).toBe("Ctrl + Shift + G");
    await page.getByRole("button", { name: "全部恢复默认 (2)" }).click();
    await wait_for_toast(page, "已将全部快捷键恢复为出厂默认配置");
    await expect.poll(overrides).toEqual({});
    expect(await page.getByRole("button", { name: "全部恢复默认" }).isDisabled()).toBe(true);
    await page.keyboard.press("Escape");
  });
});

describe("themes", () => {
  const theme = () =>
    page.evaluate(() => [
      document.documentElement.dataset.theme,
      document.documentElement.className,
    ]);

  it.each([
    ["深色", "dark"],
    ["护眼", "sepia"],
    ["浅色", "light"],
    ["护眼", "sepia"],
  ])("switches to %s from the topbar", async (label, name) => {
    await page.locator(".nb-themepick > button").click();
    await page.getByRole("radio", { name: new RegExp(label) }).click();
    await expect.poll(theme).toEqual([name, `theme-${name}`]);
    await expect.poll(() => setting(page, "theme")).toBe(name);
  });

  it("recolours without a reload and keeps the theme after one", async () => {
    const background = () => page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    expect(await background()).toBe("rgb(251, 247, 238)");
    await page.reload();
    await window_started(page);
    await expect.poll(theme).toEqual(["sepia", "theme-sepia"]);
    expect(await background()).toBe("rgb(251, 247, 238)");
  });

  it("applies a theme plugin's safe tokens as text", async (context) => {
    for (const command of ["list_style_plugins", "save_style_plugin", "toggle_style_plugin"]) {
      if (!(await has_command(page, command))) context.skip(`missing back-end command ${command}`);
    }
    const plugin = await invoke<{ id: string }>(page, "save_style_plugin", {
      input: {
        name: "Night",
        kind: "theme",
        baseMode: "dark",
        enabled: true,
        customCss: "",
        tokens: {
          bgPrimary: "#101010",
          accentColor: "red; } body { display: none",
          textPrimary: "url(https://evil.test/x)",
        },
      },
    });
    await invoke(page, "toggle_style_plugin", { id: plugin.id, enabled: true });
    await page.reload();
    await window_started(page);
    const applied = await page.evaluate(() => {
      const root = getComputedStyle(document.documentElement);
      return {
        theme: document.documentElement.dataset.theme,
        background: root.getPropertyValue("--bg-primary").trim(),
        text: document.getElementById("vorpen-active-theme-tokens")?.textContent ?? "",
        body: getComputedStyle(document.body).display,
      };
    });
    expect(applied.theme).toBe("dark");
    expect(applied.background).toBe("#101010");
    expect(applied.text).not.toContain("display");
    expect(applied.text).not.toContain("url(");
    expect(applied.body).toBe("block");
  });
});
