// Reminders: a due to-do is announced in the main window 1.5 s after start, a stale one is
// remembered silently, and another window refreshes its list but never announces.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { start_app, type RunningApp } from "./support/app";
import { due_in_hours } from "./support/dates";
import { RequestLog } from "./support/requests";
import { rendered, until } from "./support/ui";

const FIRED = "quirlo.reminders.fired";

let app: RunningApp;
let pageId: string;

/** A command sent straight to the loopback server, before any window runs its loop. */
async function call<T>(command: string, args: Record<string, unknown>): Promise<T> {
  const address = new URL(app.url);
  const response = await fetch(`${address.origin}/ipc/${command}`, {
    method: "POST",
    headers: {
      "Content-Type": "application/json",
      "X-Quirlo-Key": address.searchParams.get("key") ?? "",
    },
    body: JSON.stringify(args),
  });
  if (!response.ok) throw new Error(await response.text());
  return (await response.json()) as T;
}

async function add_todo(text: string, dueAt: string) {
  const block = { pageId, blockType: "todo", content: text, plainText: text, props: { dueAt } };
  return (await call<{ id: string }>("upsert_block", { block })).id;
}

const fired = (page: Page) =>
  page.evaluate((key) => JSON.parse(localStorage.getItem(key) ?? "[]") as string[], FIRED);

beforeAll(async () => {
  app = await start_app();
  pageId = (await call<{ id: string }>("create_page", { input: { title: "提醒页" } })).id;
});
afterAll(async () => app.stop());

describe("reminders", () => {
  it("announces a fresh reminder and marks a stale one silently", async () => {
    const fresh = due_in_hours(-1);
    const stale = due_in_hours(-48);
    const freshId = await add_todo("给客户回电话", fresh);
    const staleId = await add_todo("早就过期了", stale);
    const started = Date.now();
    const page = await app.open();
    await page.locator(".nb-toast", { hasText: "⏰ 待办提醒：给客户回电话" }).waitFor();
    expect(Date.now() - started).toBeGreaterThanOrEqual(1500);
    expect(await fired(page)).toEqual(
      expect.arrayContaining([`${freshId}@${fresh}`, `${staleId}@${stale}`]),
    );
    await page.close();
  });

  it("refreshes another window's list without announcing", async () => {
    const due = due_in_hours(-0.5);
    const id = await add_todo("只在主窗口提醒", due);
    const other = await app.context.newPage();
    const requests = new RequestLog(other);
    await other.goto(`${app.url}&label=win-0a1b2c3d`);
    await other.locator(".nb-app-shell").waitFor();
    // Both new to-dos of this file are overdue: the badge shows the refreshed list. The reminder
    // round is the first to list the to-dos and decides in the same turn as it sets the list: once
    // its answer is in and drawn, a toast would have been drawn too.
    await expect.poll(() => other.locator(".nb-todo-badge").textContent()).toBe("3");
    await until(() => Promise.resolve(requests.count("list_open_todos") > 0));
    await requests.settled();
    requests.stop();
    await rendered(other);
    expect(await other.locator(".nb-toast", { hasText: "待办提醒" }).count()).toBe(0);
    expect(await fired(other)).not.toContain(`${id}@${due}`);
  });
});
