// @vitest-environment happy-dom
// One table of command sequences run against the browser store and against `quirlo --serve`:
// where the two follow the same rules (ordering, defaults, error texts) the answers must match.
import { request } from "node:http";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { browser_invoke } from "../src/lib/browser/router";
import { PAGE_ROWS, pages_from_rows, type PageRow } from "../src/lib/page-rows";
import type { Page } from "../src/lib/types";
import { reset_browser_store } from "../src/lib/browser/workspace-store";
import { start_app, type RunningApp } from "./support/app";

type Run = (name: string, args?: Record<string, unknown>) => Promise<unknown>;

let app: RunningApp;
let desktop: Run;

beforeAll(async () => {
  app = await start_app();
  const address = new URL(app.url);
  const key = address.searchParams.get("key") ?? "";
  desktop = (name, args = {}) =>
    new Promise((resolve, reject) => {
      // Node's own client: the page environment's fetch would apply the browser's origin rules.
      const sent = request(
        `${address.origin}/ipc/${encodeURIComponent(name)}`,
        {
          method: "POST",
          headers: {
            "Content-Type": "application/json",
            "X-Quirlo-Key": key,
            "X-Quirlo-Label": "main",
          },
        },
        (response) => {
          let text = "";
          response.setEncoding("utf8");
          response.on("data", (chunk: string) => (text += chunk));
          response.on("end", () => {
            if ((response.statusCode ?? 500) >= 400) {
              reject(new Error(text.startsWith('"') ? (JSON.parse(text) as string) : text));
            } else resolve(text === "" ? null : (JSON.parse(text) as unknown));
          });
        },
      );
      sent.on("error", reject);
      sent.end(JSON.stringify(args));
    });
});
afterAll(async () => app.stop());

const browser: Run = (name, args = {}) => browser_invoke(name, args);

interface PageRecord {
  id: string;
  title: string;
  icon: string;
  pageType: string;
  parentId: string | null;
  sortOrder: number;
  isTrashed: boolean;
}

/** Each case starts from a fresh workspace's welcome page and answers what both must agree on. */
const CASES: [string, (run: Run) => Promise<unknown>][] = [
  [
    "the welcome page and its blocks",
    async (run) => {
      const [welcome] = (await run("list_pages")) as PageRecord[];
      const detail = (await run("get_page_detail", { id: welcome?.id })) as {
        blocks: { blockType: string; plainText: string }[];
      };
      return [welcome?.title, welcome?.icon, detail.blocks.map((b) => [b.blockType, b.plainText])];
    },
  ],
  [
    "new pages: trimmed or default titles, icons and sibling order",
    async (run) => {
      const made = [];
      for (const input of [
        { title: "  甲  " },
        { title: "" },
        { title: "库", pageType: "database" },
        { title: "乙", icon: " 🌟 ", pageType: "note", parentId: "  " },
      ]) {
        const page = (await run("create_page", { input })) as PageRecord;
        made.push([page.title, page.icon, page.pageType, page.sortOrder, page.parentId]);
      }
      const listed = ((await run("list_pages")) as PageRecord[]).map((page) => page.title);
      return [made, listed];
    },
  ],
  [
    "the page list in rows",
    async (run) => {
      const top = (await run("create_page", { input: { title: '父 "引" 😀' } })) as PageRecord;
      const child = (await run("create_page", {
        input: { title: "子", parentId: top.id },
      })) as PageRecord;
      await run("update_page", { id: top.id, patch: { isFavorite: true } });
      const rows = (await run("list_pages", PAGE_ROWS)) as PageRow[];
      const records = (await run("list_pages")) as Page[];
      const made = rows.filter((row) => row[0] === top.id || row[0] === child.id);
      return [
        made.map((row) => [row[2], row[3], row[5], row[6], row[7], row[1] === null]),
        JSON.stringify(pages_from_rows(rows)) === JSON.stringify(records),
      ];
    },
  ],
  [
    "moving a page under its own descendant",
    async (run) => {
      const top = (await run("create_page", { input: { title: "顶" } })) as PageRecord;
      const child = (await run("create_page", {
        input: { title: "子", parentId: top.id },
      })) as PageRecord;
      return run("update_page", { id: top.id, patch: { parentId: child.id } }).catch(
        (error: Error) => error.message,
      );
    },
  ],
  [
    "trash and restore of a subtree",
    async (run) => {
      const top = (await run("create_page", { input: { title: "父" } })) as PageRecord;
      const child = (await run("create_page", {
        input: { title: "子", parentId: top.id },
      })) as PageRecord;
      await run("trash_page", { id: top.id });
      const trashed = ((await run("list_trashed_pages")) as PageRecord[])
        .map((p) => p.title)
        .sort();
      await run("restore_page", { id: child.id });
      const restored = ((await run("list_pages")) as PageRecord[]).find((p) => p.id === child.id);
      await run("empty_trash");
      const left = ((await run("list_pages")) as PageRecord[])
        .filter((p) => p.id === top.id || p.id === child.id)
        .map((p) => p.title);
      return [trashed, restored?.parentId, left];
    },
  ],
  [
    "a new database's default columns and sample rows",
    async (run) => {
      const page = (await run("create_page", {
        input: { title: "表", pageType: "database" },
      })) as PageRecord;
      const view = (await run("get_database", { pageId: page.id })) as {
        activeView: string;
        columns: {
          name: string;
          colType: string;
          width: number;
          options: { label: string; color: string }[];
        }[];
        rows: unknown[];
      };
      return [
        view.activeView,
        view.columns.map((c) => [
          c.name,
          c.colType,
          c.width,
          c.options.map((o) => [o.label, o.color]),
        ]),
        view.rows.length,
      ];
    },
  ],
  [
    "duplicating a page and saving blocks",
    async (run) => {
      const page = (await run("create_page", { input: { title: "原" } })) as PageRecord;
      const saved = (await run("save_page_blocks", {
        pageId: page.id,
        blocks: [
          {
            id: "",
            blockType: "paragraph",
            content: "一",
            plainText: "一",
            props: {},
            sortOrder: 0,
          },
          { id: "", blockType: "code", content: "x = 1", plainText: "", props: {}, sortOrder: 1 },
        ],
      })) as { sortOrder: number; plainText: string }[];
      const copy = (await run("duplicate_page", { id: page.id })) as PageRecord;
      const detail = (await run("get_page_detail", { id: copy.id })) as {
        blocks: { plainText: string }[];
      };
      return [
        saved.map((b) => [b.sortOrder, b.plainText]),
        copy.title,
        detail.blocks.map((b) => b.plainText),
      ];
    },
  ],
  [
    "open to-dos",
    async (run) => {
      const page = (await run("create_page", { input: { title: "待办" } })) as PageRecord;
      const todo = (content: string, props: Record<string, unknown>) => ({
        id: "",
        blockType: "todo",
        content,
        plainText: content,
        props,
        sortOrder: 0,
      });
      await run("save_page_blocks", {
        pageId: page.id,
        blocks: [todo("买菜", { dueAt: "2026-12-20" }), todo("完成", { checked: true })],
      });
      const todos = (await run("list_open_todos")) as {
        pageTitle: string;
        text: string;
        dueAt: string | null;
      }[];
      return todos.map((t) => [t.pageTitle, t.text, t.dueAt]);
    },
  ],
];

describe("the browser store and the back end", () => {
  it.each(CASES)("agree on %s", async (_, sequence) => {
    localStorage.clear();
    reset_browser_store();
    // The back end's workspace carries over between cases; each case reads only what it made,
    // except the first, which runs on the fresh workspace.
    expect(await sequence(browser)).toEqual(await sequence(desktop));
  });
});
