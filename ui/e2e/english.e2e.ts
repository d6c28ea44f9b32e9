// The English mode in the desktop runtime (keyed address) and the browser runtime (keyless
// address): a browser in British English gets the English interface under the default "system"
// language, no Chinese interface text is left on the main screens, what the user wrote is never
// translated, and the choice switches back at run time.
import { randomUUID } from "node:crypto";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { invoke, start_app, type RunningApp, window_started } from "./support/app";
import { chinese_left, workspace_user_texts } from "./support/english";
import { stored_text, tree_row, type_in_first_block, until } from "./support/ui";

let app: RunningApp;
let page: Page;

beforeAll(async () => {
  app = await start_app(undefined, [], "en-GB");
  page = await app.open();
});
afterAll(async () => app.stop());

const lang = () => page.evaluate(() => document.documentElement.lang);

/** A page holding one paragraph; `text` is stored as written. */
async function make(title: string, parentId: string | null, text: string): Promise<string> {
  const made = await invoke<{ id: string }>(page, "create_page", {
    input: { title, parentId },
  });
  await invoke(page, "save_page_blocks", {
    pageId: made.id,
    blocks: [
      {
        id: randomUUID(),
        blockType: "paragraph",
        content: text,
        plainText: text,
        props: {},
        sortOrder: 0,
      },
    ],
  });
  return made.id;
}

async function close_everything() {
  for (let i = 0; i < 3; i++) await page.keyboard.press("Escape");
}

/** Opens one screen, waits until `shown` is on it, and returns the Chinese it still shows. */
async function leftover(action: () => Promise<unknown>, shown: string) {
  await action();
  await page.getByText(shown, { exact: false }).first().waitFor();
  const left = await chinese_left(page, await workspace_user_texts(page));
  await close_everything();
  return left;
}

/** Walks the main screens and lists the Chinese each still shows outside user content. */
async function chinese_on_main_screens(): Promise<string[]> {
  const more = () => page.getByRole("button", { name: "Page layout and more" }).click();
  const screens: [string, () => Promise<unknown>, string][] = [
    ["main", async () => {}, "Workspace"],
    ["page menu", more, "Writing mode"],
    ["palette", () => page.keyboard.press("Control+k"), "Quick actions"],
    [
      "templates",
      () => page.getByRole("button", { name: "Templates" }).first().click(),
      "My templates",
    ],
    [
      "trash",
      () =>
        page
          .getByRole("button", { name: /^Trash/ })
          .first()
          .click(),
      "The trash is empty",
    ],
    ["to-dos", () => page.keyboard.press("Control+Shift+T"), "To-do overview"],
    [
      "import",
      () => page.getByRole("button", { name: "Import / Export" }).first().click(),
      "Paste Markdown",
    ],
    ["graph", () => page.keyboard.press("Control+Shift+G"), "Fit to window"],
    ["mind map", () => page.keyboard.press("Control+Shift+E"), "Expand all"],
    [
      "history",
      async () => {
        await more();
        await page.getByText("Version history").first().click();
      },
      "Version history",
    ],
    [
      "page row menu",
      () => tree_row(page, "欢迎使用 栖页 (Quirlo)").click({ button: "right" }),
      "Duplicate page",
    ],
    ["split", () => page.keyboard.press("Control+\\"), "Choose a note to open on the right"],
    [
      "icon picker",
      () => page.getByRole("button", { name: "Change icon" }).first().click(),
      "Emoji",
    ],
  ];
  const settings: string[] = [
    "Storage & paths",
    "Sync",
    "Local knowledge base",
    "Themes & style plugins",
    "Keyboard shortcuts",
    "Quick notes & tray",
    "AI writing assistant",
    "Editor & layout modes",
    "Appearance",
    "Backups & data safety",
    "Privacy & Security",
    "Feedback",
    "About",
  ];
  for (const section of settings) {
    screens.push([
      `settings: ${section}`,
      async () => {
        await page.keyboard.press("Control+,");
        await page.getByRole("dialog").getByRole("button", { name: section, exact: true }).click();
      },
      section,
    ]);
  }
  const found: string[] = [];
  for (const [name, action, shown] of screens) {
    for (const left of await leftover(action, shown))
      found.push(`${name}: ${left.text} @ ${left.where}`);
  }
  // A database page with its sample records, in each of its five views.
  await page
    .getByRole("button", { name: /^New database/ })
    .first()
    .click();
  await page.getByRole("tab", { name: "Table view" }).waitFor();
  for (const view of ["Table view", "Board view", "Gallery view", "Calendar view", "Timeline"]) {
    for (const left of await leftover(() => page.getByRole("tab", { name: view }).click(), view))
      found.push(`${view}: ${left.text} @ ${left.where}`);
  }
  await close_everything();
  return found;
}

/** Chinese from the appearance settings, then English again, without a reload. */
async function switch_back_and_forth() {
  await page.keyboard.press("Control+,");
  await page.getByRole("dialog").getByRole("button", { name: "Appearance", exact: true }).click();
  await page.getByRole("radio", { name: "简体中文" }).click();
  await page.getByRole("button", { name: "新建页面", exact: true }).first().waitFor();
  expect(await lang()).toBe("zh-CN");
  await page.getByRole("heading", { name: "外观主题与阅读排版" }).waitFor();
  expect(await page.evaluate(() => localStorage.getItem("quirlo.uiLang"))).toBe("zh");

  await page.getByRole("radio", { name: "English" }).click();
  await page.getByRole("heading", { name: "Themes and reading layout" }).waitFor();
  await page.getByRole("button", { name: "New page", exact: true }).first().waitFor();
  expect(await lang()).toBe("en");
  await close_everything();
}

describe("English under an en-GB browser", () => {
  it("is chosen by the default system language before the interface shows", async () => {
    expect(await lang()).toBe("en");
    await page.getByRole("button", { name: "New page", exact: true }).first().waitFor();
    expect(await page.locator(".nb-sidebar").textContent()).not.toContain("新建页面");
  });

  it("shows the whole status bar in a 1,320 px window", async () => {
    const viewport = page.viewportSize();
    await make("Status", null, "a few words");
    await page.setViewportSize({ width: 1320, height: 800 });
    await page.reload();
    await window_started(page);
    await tree_row(page, "Status").click();
    const bar = page.locator(".nb-statusbar");
    await bar.locator("[data-testid=word-counter]").waitFor();
    const cut = await bar.evaluate((footer) => {
      const box = footer.getBoundingClientRect();
      // Every item inside the bar and whole, but the folder, which may give way (its title
      // names it whole).
      return [...footer.querySelectorAll<HTMLElement>(".nb-statusbar-item")]
        .filter((item) => {
          const shown = item.getBoundingClientRect();
          const outside = shown.left < box.left || shown.right > box.right;
          const place = item.classList.contains("nb-statusbar-place");
          return outside || (!place && item.scrollWidth > item.clientWidth);
        })
        .map((item) => item.textContent);
    });
    if (viewport !== null) await page.setViewportSize(viewport);
    expect(cut).toEqual([]);
  });

  it("leaves no Chinese interface text on the main screens", async () => {
    expect(await chinese_on_main_screens()).toEqual([]);
  });

  it("never translates what the user wrote", async () => {
    // Titles and text that are also interface texts with English entries.
    const created = await invoke<{ id: string }>(page, "create_page", { input: { title: "待办" } });
    await invoke(page, "save_page_blocks", {
      pageId: created.id,
      blocks: [
        {
          id: randomUUID(),
          blockType: "paragraph",
          content: "保存",
          plainText: "",
          props: {},
          sortOrder: 0,
        },
        {
          id: randomUUID(),
          blockType: "code",
          content: "取消",
          plainText: "",
          props: { language: "text" },
          sortOrder: 1,
        },
      ],
    });
    await page.reload();
    // Opened in a tab of its own, so the tab bar shows its title.
    await tree_row(page, "待办").click({ modifiers: ["Control"] });
    const editor = page.locator(".nb-page-view .nb-editor-block");
    await expect.poll(() => editor.first().textContent()).toBe("保存");
    expect(await page.locator(".nb-page-title").inputValue()).toBe("待办");
    // The tab bar renders its new tab on its own time after the page shows.
    await expect.poll(() => page.locator(".nb-tab-label").allTextContents()).toContain("待办");
    // Typing a text that has an entry keeps it as typed.
    await type_in_first_block(page, "，取消");
    await expect.poll(() => stored_text(page, created.id)).toBe("保存，取消\n取消");
    expect(await editor.first().textContent()).toBe("保存，取消");

    // The slash menu's filter is the user's typing too, also when nothing matches it.
    await page.keyboard.press("Enter");
    await page.keyboard.type("/取消");
    const menu = page.locator(".nb-slash-menu");
    await expect
      .poll(() => menu.locator(".nb-slash-menu-header").first().textContent())
      .toMatch(/^Filter commands: \/取消/);
    expect(await menu.locator(".nb-slash-menu-empty").textContent()).toMatch(
      /^No block commands match “取消”/,
    );
    await page.keyboard.press("Escape");
  });

  it("shows user words that are also interface words as written, around the page and in the trash", async () => {
    // Every title and text here has an English entry of its own.
    const parent = await make("回收站", null, "今天");
    await make("偏好设置", parent, "刷新");
    await make("今天", null, "见 [[回收站]]");
    const trashed = await make("刷新", null, "今天");
    await invoke(page, "trash_page", { id: trashed });
    await page.reload();
    await tree_row(page, "回收站").click();
    const extras = page.locator(".nb-page-extras");
    await extras.locator(".nb-backlink-item").first().waitFor();
    const written = (selector: string) =>
      extras.locator(`${selector} [data-i18n-skip]`).allTextContents();
    expect(await written(".nb-page-child-card")).toEqual(["偏好设置"]);
    expect(await written(".nb-backlink-title")).toEqual(["今天"]);
    expect(await extras.locator(".nb-backlink-excerpt").first().textContent()).toContain("回收站");
    expect(await extras.textContent()).toContain("Subpages (1)");
    await page
      .getByRole("button", { name: /^Trash/ })
      .first()
      .click();
    await expect.poll(() => page.locator(".nb-trash-title").allTextContents()).toEqual(["刷新"]);
    await close_everything();
  });

  it("shows user words in templates, related knowledge and the graph as written", async () => {
    // Dictionary words again: each has an English entry of its own.
    const favourites = await make("收藏夹", null, "清空");
    await make("导入", favourites, "最近访问 #清空");
    const recent = await make("最近访问", null, "导入 #清空");
    await invoke(page, "save_page_as_template", {
      pageId: favourites,
      meta: { title: "收藏夹", description: "清空" },
      replaceId: null,
    });
    await invoke(page, "kb_set_enabled", { enabled: true, purgeIndex: false });
    await invoke(page, "kb_rebuild_index", { forceFull: true });
    const context = { sourceKind: "workspace_page", refId: recent, title: "最近访问" };
    await until(async () => {
      const answer = await invoke<{ hits: unknown[]; contextEntities: { name: string }[] }>(
        page,
        "kb_related_for_context",
        {
          ...context,
          contentText: "导入 #清空",
          limit: 8,
        },
      );
      // Indexed once both the related page and the shared topic are known.
      return (
        answer.hits.length > 0 && answer.contextEntities.some((entity) => entity.name === "清空")
      );
    });
    await page.reload();
    const user_texts = async () => [...(await workspace_user_texts(page)), "清空"];
    const written = (scope: ReturnType<Page["locator"]>, selector: string) =>
      scope.locator(`${selector} [data-i18n-skip], ${selector}[data-i18n-skip]`).allTextContents();

    await page.getByRole("button", { name: "Templates" }).first().click();
    const centre = page.getByRole("dialog", { name: "Templates" });
    await centre.locator(".nb-templates-row", { hasText: "收藏夹" }).click();
    await expect
      .poll(() => centre.locator(".nb-tpl-preview-line").allTextContents())
      .toEqual(["清空"]);
    // Names are whole, never cut short.
    for (const title of await centre.locator(".nb-templates-row-title").all()) {
      expect(await title.evaluate((e) => e.scrollWidth <= e.clientWidth)).toBe(true);
    }
    expect(await chinese_left(page, await user_texts())).toEqual([]);
    await close_everything();

    await tree_row(page, "最近访问").click();
    const panel = page.getByRole("complementary", { name: "Related knowledge panel" });
    await panel.locator(".nb-kb-card").first().waitFor();
    await panel.locator(".nb-kb-chip", { hasText: "清空" }).waitFor();
    expect(await written(panel, ".nb-kb-chip")).toContain("清空");
    expect(await written(panel, ".nb-kb-card-title")).toContain("导入");
    expect(await panel.locator(".nb-kb-snippet").allTextContents()).toContain("最近访问 #清空");
    expect(await panel.locator(".nb-kb-pill").allTextContents()).toContain("Related: 清空");
    expect(await chinese_left(page, await user_texts())).toEqual([]);

    // The graph names projects in its scope list (and, coloured, in its legend).
    await page.keyboard.press("Control+Shift+G");
    const graph = page.getByRole("dialog").filter({ hasText: "Fit to window" });
    await expect
      .poll(() => written(graph, "option"))
      .toEqual(expect.arrayContaining(["收藏夹（2）"]));
    expect(await chinese_left(page, await user_texts())).toEqual([]);
    await close_everything();
  });

  it("finds palette actions by their English words", async () => {
    await page.keyboard.press("Control+k");
    const input = page.getByRole("dialog").locator("input").first();
    for (const word of ["lock", "settings", "clip"]) {
      await input.fill(word);
      await expect
        .poll(
          () =>
            page.getByRole("dialog").locator(".nb-cmd-group", { hasText: "Quick actions" }).count(),
          { message: word },
        )
        .toBe(1);
    }
    await close_everything();
  });

  it("switches back to Chinese and to English again without a reload", switch_back_and_forth);
});

/** The same program serves the browser runtime when the address carries no key. */
function keyless(url: string): string {
  return `${new URL(url).origin}/`;
}

async function open_browser_runtime(running: RunningApp): Promise<Page> {
  const opened = await running.context.newPage();
  opened.on("pageerror", (error) => console.error(`[page error] ${error.message}`));
  await opened.goto(keyless(running.url));
  await opened.locator(".nb-app-shell").waitFor();
  return opened;
}

describe("English in the browser runtime under an en-GB browser", () => {
  beforeAll(async () => {
    await page.close();
    page = await open_browser_runtime(app);
    // The desktop journeys above chose English for this address's storage: back to "system".
    await page.evaluate(() => localStorage.removeItem("quirlo.uiLang"));
    await page.reload();
    await page.locator(".nb-app-shell").waitFor();
  });

  it("is chosen by the default system language", async () => {
    expect(await page.evaluate(() => "__QUIRLO_SHELL__" in window)).toBe(false);
    expect(await lang()).toBe("en");
    await page.getByRole("button", { name: "New page", exact: true }).first().waitFor();
  });

  it("leaves no Chinese interface text on the main screens", async () => {
    expect(await chinese_on_main_screens()).toEqual([]);
  });

  it("never translates what the user wrote, also after a reload", async () => {
    await page.getByRole("button", { name: "New page", exact: true }).first().click();
    const title = page.locator(".nb-page-title");
    // The new page's own title is stored text, so it stays Chinese in English too.
    await until(async () => (await title.inputValue()) === "无标题");
    await until(() => title.evaluate((element) => element === document.activeElement));
    await title.fill("待办");
    await title.press("Enter");
    await tree_row(page, "待办").waitFor();
    await type_in_first_block(page, "保存");
    const stored = () => page.evaluate(() => localStorage.getItem("quirlo_workspace_v1") ?? "");
    await expect.poll(stored).toContain('"保存"');
    await page.reload();
    await window_started(page);
    await tree_row(page, "待办").click();
    await expect
      .poll(() => page.locator(".nb-page-view .nb-editor-block").first().textContent())
      .toBe("保存");
    expect(await page.locator(".nb-page-title").inputValue()).toBe("待办");
    expect(await stored()).toContain('"保存"');
  });

  it("switches back to Chinese and to English again without a reload", switch_back_and_forth);
});

describe("the system language under a zh-TW browser", () => {
  it("is Chinese in both runtimes", async () => {
    const taiwan = await start_app(undefined, [], "zh-TW");
    try {
      for (const window of [await taiwan.open(), await open_browser_runtime(taiwan)]) {
        await window.getByRole("button", { name: "新建页面", exact: true }).first().waitFor();
        expect(await window.evaluate(() => document.documentElement.lang)).toBe("zh-CN");
      }
    } finally {
      await taiwan.stop();
    }
  });
});
