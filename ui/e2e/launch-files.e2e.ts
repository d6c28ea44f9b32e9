// Files named when the program starts, and files a second launch hands over, open in the main
// window: a Markdown file as a local note, any other text file in the text editor.
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { start_app, type RunningApp } from "./support/app";

let app: RunningApp;
let page: Page;
let folder: string;

beforeAll(async () => {
  folder = await mkdtemp(join(tmpdir(), "quirlo-e2e-launch-"));
  await writeFile(join(folder, "Launched.md"), "# Launched\n\nfrom the command line\n");
  await writeFile(join(folder, "notes.txt"), "handed over later\n");
  app = await start_app(undefined, [join(folder, "Launched.md")]);
  page = await app.open();
});
afterAll(async () => {
  await app.stop();
  await rm(folder, { recursive: true, force: true });
});

describe("launch files", () => {
  it("opens the file named on the command line", async () => {
    await expect.poll(() => page.getByText("from the command line").count()).toBeGreaterThan(0);
  });

  it("opens a file a second launch hands over", async () => {
    await app.launch_again([join(folder, "notes.txt")]);
    await expect
      .poll(() =>
        page
          .locator("textarea")
          .evaluateAll((areas) => areas.map((a) => (a as HTMLTextAreaElement).value)),
      )
      .toContain("handed over later\n");
  });
});
