// Diagram and formula blocks on a real page: drawn by the bundled libraries under the page's
// content-security policy, re-drawn when the source or the theme changes, edited and saved.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { invoke, start_app, type RunningApp } from "./support/app";
import {
  create_page,
  start_writing,
  store_page,
  stored_blocks,
  tree_row,
  wait_until_saved,
} from "./support/ui";

let app: RunningApp;
let page: Page;
let pageId: string;
const violations: string[] = [];

const DIAGRAM = "graph LR\n  Start[Order placed] --> Done[Order shipped]";
const FORMULA = "\\frac{a}{b} + \\sqrt{x}";
const EDITED = `${DIAGRAM}\n  Done --> Paid[Invoice paid]`;

const diagram = () => page.locator('.nb-editor-block-row[data-block-type="mermaid"]');
const formula = () => page.locator('.nb-editor-block-row[data-block-type="math"]');

beforeAll(async () => {
  app = await start_app();
  page = await app.open();
  page.on("console", (message) => {
    if (/Content Security Policy|unsafe-eval/i.test(message.text())) {
      violations.push(message.text());
    }
  });
  await page.exposeFunction("reportViolation", (text: string) => violations.push(text));
  await page.addInitScript(() => {
    document.addEventListener("securitypolicyviolation", (event) => {
      const target = window as unknown as { reportViolation: (text: string) => void };
      target.reportViolation(`${event.violatedDirective} ${event.blockedURI}`);
    });
  });

  pageId = await create_page(page, "Diagrams");
  await create_page(page, "Elsewhere");
  await invoke(page, "save_page_blocks", {
    pageId,
    blocks: [
      {
        id: "d0000000-0000-4000-8000-000000000001",
        blockType: "mermaid",
        content: DIAGRAM,
        plainText: DIAGRAM,
        props: { mermaidView: "preview" },
        sortOrder: 0,
      },
      {
        id: "d0000000-0000-4000-8000-000000000002",
        blockType: "math",
        content: FORMULA,
        plainText: FORMULA,
        props: {},
        sortOrder: 1,
      },
    ],
  });
  await page.reload();
  await tree_row(page, "Diagrams").click();
});
afterAll(async () => app.stop());

describe("a page with a diagram and a formula", () => {
  it("shows both drawn, with their fonts, and nothing refused by the page's policy", async () => {
    const svg = diagram().locator(".nb-mermaid-stage svg");
    await svg.waitFor();
    expect(await svg.getAttribute("id")).toMatch(/^nb-mmd-svg-\d+$/);
    expect(await diagram().locator(".nb-mermaid-kind").textContent()).toBe("Mermaid 流程图");
    await expect.poll(() => svg.textContent()).toContain("Order shipped");
    // Sized by the widget, not by the library's page-wide styles.
    expect(await svg.getAttribute("style")).toBeNull();
    expect(Number(await svg.getAttribute("width"))).toBeGreaterThan(100);
    // The library's measuring elements are gone from the body.
    expect(await page.locator("body > [id^='dnb-mmd-svg-']").count()).toBe(0);

    await formula().locator(".katex-display .mfrac").waitFor();
    const fontLoaded = await page.evaluate(async () => {
      const faces = await document.fonts.load("16px KaTeX_Main");
      return faces.length > 0;
    });
    expect(fontLoaded).toBe(true);
    expect(violations).toEqual([]);
  });

  it("re-draws an edited source, keeps the drawing under a syntax error, and saves", async () => {
    await diagram().locator(".nb-mermaid-stage").dblclick();
    const source = diagram().locator(".nb-mermaid-textarea");
    await source.waitFor();
    await source.press("Control+End");
    await source.press("Enter");
    await page.keyboard.type("  Done --> Paid[Invoice paid]");
    await expect
      .poll(() => diagram().locator(".nb-mermaid-stage svg").textContent())
      .toContain("Invoice paid");

    await page.keyboard.type(" -->");
    const banner = diagram().locator(".nb-mermaid-error");
    await expect.poll(() => banner.textContent()).toMatch(/^Mermaid 语法提示：/);
    expect(await diagram().locator(".nb-mermaid-stage svg").textContent()).toContain(
      "Invoice paid",
    );
    for (let index = 0; index < 4; index += 1) await page.keyboard.press("Backspace");
    await banner.waitFor({ state: "detached" });

    // Back to the preview, and the caret moves on to the formula below; nothing is inserted.
    await page.keyboard.press("Control+Enter");
    await diagram().locator(".nb-mermaid-textarea").waitFor({ state: "detached" });
    await expect
      .poll(() => page.evaluate(() => document.activeElement?.className ?? ""))
      .toContain("nb-editor-math-display");
    await wait_until_saved(page);
    const blocks = await stored_blocks(page, pageId);
    expect(blocks.map((block) => block.blockType)).toEqual(["mermaid", "math"]);
    expect(blocks[0]?.content).toBe(EDITED);
    expect(blocks[0]?.props).toMatchObject({ mermaidView: "preview" });
  });

  it("re-draws with the dark colours when the theme changes", async () => {
    const svg = diagram().locator(".nb-mermaid-stage svg");
    const before = await svg.getAttribute("id");
    await page.locator(".nb-themepick > button").click();
    await page.getByRole("radio", { name: /深色/ }).click();
    await expect.poll(() => svg.getAttribute("id")).not.toBe(before);
    // A redraw already under way when the theme changed may land first; the dark one follows.
    await expect.poll(() => svg.innerHTML()).toContain("#1f2937");
  });

  it("opens the full-screen viewer and closes it with Escape", async () => {
    await diagram().getByRole("button", { name: "全屏大图" }).click();
    const viewer = page.getByRole("dialog", { name: "Mermaid 全屏架构图查看器" });
    await viewer.locator("svg").waitFor();
    await viewer.getByRole("button", { name: "放大" }).click();
    await page.keyboard.press("Escape");
    await viewer.waitFor({ state: "detached" });
  });

  it("edits a formula and saves it", async () => {
    await formula().getByRole("button", { name: "数学公式块（点击编辑 LaTeX）" }).click();
    const source = formula().locator("textarea");
    await source.fill("E = mc^2");
    await source.press("Escape");
    await source.waitFor({ state: "detached" });
    await expect.poll(() => formula().locator(".katex-display").textContent()).toContain("mc");

    await formula().getByRole("button", { name: "数学公式块（点击编辑 LaTeX）" }).click();
    await source.press("Control+End");
    await formula().getByRole("button", { name: "根号 √" }).click();
    // The last block: one new paragraph below it takes the caret.
    await source.press("Control+Enter");
    await source.waitFor({ state: "detached" });
    await page.keyboard.type("after the formula");
    await wait_until_saved(page);
    const blocks = await stored_blocks(page, pageId);
    expect(blocks.map((block) => [block.blockType, block.content])).toEqual([
      ["mermaid", EDITED],
      ["math", "E = mc^2\\sqrt{x}"],
      ["paragraph", "after the formula"],
    ]);
  });
});

describe("a new diagram", () => {
  it("takes what is typed on its drawing as its source, never glued onto the template", async () => {
    const id = await start_writing(page, "New diagram");
    await page.keyboard.type("/mermaid");
    await page.locator(".nb-slash-menu").waitFor();
    await page.keyboard.press("Enter");
    const stage = diagram().locator(".nb-mermaid-stage");
    await expect
      .poll(() => stage.evaluate((element) => element === document.activeElement))
      .toBe(true);
    await page.keyboard.type("graph TD");
    await page.keyboard.press("Enter");
    await page.keyboard.type("  A[Typed] --> B[Drawn]");
    await expect
      .poll(() => diagram().locator(".nb-mermaid-stage svg").textContent())
      .toContain("Drawn");
    expect(await diagram().locator(".nb-mermaid-error").count()).toBe(0);
    await expect
      .poll(async () => (await stored_blocks(page, id)).map((block) => block.content))
      .toEqual(["graph TD\n  A[Typed] --> B[Drawn]"]);
  });
});

describe("a formula above another block", () => {
  it("adds a block below it on Ctrl+Enter, as the chord does elsewhere", async () => {
    const id = await store_page(page, "Formula first", [
      { blockType: "math", content: "x^2" },
      { blockType: "paragraph", content: "after" },
    ]);
    await page.reload();
    await tree_row(page, "Formula first").click();
    await formula().getByRole("button", { name: "数学公式块（点击编辑 LaTeX）" }).click();
    await formula().locator("textarea").press("Control+Enter");
    await page.keyboard.type("between");
    await expect
      .poll(async () =>
        (await stored_blocks(page, id)).map((block) => [block.blockType, block.plainText]),
      )
      .toEqual([
        ["math", "x^2"],
        ["paragraph", "between"],
        ["paragraph", "after"],
      ]);
  });
});
