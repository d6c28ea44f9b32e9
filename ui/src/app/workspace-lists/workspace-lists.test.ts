// Dates here are local: the zone is fixed (no daylight saving) and "now" is given to each case.
process.env.TZ = "Asia/Shanghai";

import { describe, expect, it } from "vitest";
import { test_page } from "../../editor/markdown/test-pages";
import type { CreatePageInput, Page } from "../../lib/types";
import { daily_note_title, date_key, month_grid } from "./day-grid";
import { ensure_daily_note, find_daily_note, read_daily_notes } from "./daily-notes";
import { FIRED_LIMIT, read_fired, reminder_round } from "./reminders";
import {
  due_group,
  group_lines,
  group_todos,
  same_todos,
  read_due,
  shown_groups,
  todo_badge,
  type OpenTodo,
} from "./todo-groups";

const NOW = new Date(2025, 2, 1, 10, 0); // Saturday 1 March 2025, 10:00 local

function todo(blockId: string, dueAt: string | null, text = blockId): OpenTodo {
  return { blockId, pageId: "p", pageTitle: "", pageIcon: "", text, dueAt };
}

function page(id: string, title: string, parentId: string | null = null): Page {
  return test_page(id, title, { parentId });
}

it("takes two lists of to-dos as the same only when every field of every one agrees", () => {
  const held = [todo("a", null), todo("b", "2025-03-01")];
  expect(
    same_todos(
      held,
      held.map((item) => ({ ...item })),
    ),
  ).toBe(true);
  const changed: [string, OpenTodo[]][] = [
    ["shorter", held.slice(0, 1)],
    ["reordered", [held[1]!, held[0]!]],
    ["due time", [held[0]!, { ...held[1]!, dueAt: null }]],
    ["text", [{ ...held[0]!, text: "other" }, held[1]!]],
    ["page title", [{ ...held[0]!, pageTitle: "other" }, held[1]!]],
    ["page icon", [{ ...held[0]!, pageIcon: "📌" }, held[1]!]],
    ["page", [{ ...held[0]!, pageId: "other" }, held[1]!]],
  ];
  for (const [what, listed] of changed) expect(same_todos(held, listed), what).toBe(false);
});

describe("due times", () => {
  it.each([
    ["2025-03-01", new Date(2025, 2, 1, 9, 0)],
    ["2025-03-01 14:30", new Date(2025, 2, 1, 14, 30)],
    ["  2025-03-01T14:30:00.000Z ", new Date(2025, 2, 1, 14, 30)],
    ["2025-03-01T1430", new Date(2025, 2, 1, 9, 0)],
    ["tomorrow", null],
    ["2025-02-30", null],
    ["2025-03-01T25:00", null],
    ["", null],
    [null, null],
  ])("reads %j", (text, expected) => expect(read_due(text)).toEqual(expected));

  it.each([
    ["2025-03-01T08:00", "overdue"],
    ["2025-03-01T10:30", "today"],
    ["2025-03-02T09:00", "upcoming"],
    ["2025-03-08", "upcoming"],
    ["2025-03-09", "later"],
    ["2025-02-27", "overdue"],
    ["soon", "none"],
    [null, "none"],
  ])("groups %j as %s", (dueAt, group) => expect(due_group(dueAt, NOW)).toBe(group));

  it("orders groups and items, counts the badge", () => {
    const todos = [
      todo("none", null),
      todo("late", "2025-03-20"),
      todo("b", "2025-03-01T12:00"),
      todo("a", "2025-03-01T11:00"),
      todo("old", "2025-03-01T08:00"),
    ];
    const groups = group_todos(todos, NOW);
    expect(groups.map((group) => [group.label, group.items.map((item) => item.blockId)])).toEqual([
      ["已逾期", ["old"]],
      ["今天", ["a", "b"]],
      ["以后", ["late"]],
      ["没有设时间", ["none"]],
    ]);
    expect(group_todos(todos, NOW, true).map((group) => group.id)).not.toContain("none");
    expect(todo_badge(todos, NOW)).toBe(3);
  });

  // Lines: 0 已逾期, 1 old, 2 今天, 3 a, 4 b, 5 以后, 6 late.
  it.each([
    [
      0,
      7,
      [
        ["已逾期", true, ["old"]],
        ["今天", true, ["a", "b"]],
        ["以后", true, ["late"]],
      ],
    ],
    [
      1,
      4,
      [
        ["已逾期", false, ["old"]],
        ["今天", true, ["a"]],
      ],
    ],
    [4, 5, [["今天", false, ["b"]]]],
    [5, 6, [["以后", true, []]]],
    [7, 9, []],
  ])("a window of lines %i to %i shows what lies in it", (start, end, expected) => {
    const groups = group_todos(
      [
        todo("late", "2025-03-20"),
        todo("b", "2025-03-01T12:00"),
        todo("a", "2025-03-01T11:00"),
        todo("old", "2025-03-01T08:00"),
      ],
      NOW,
    );
    expect(group_lines(groups)).toBe(7);
    const shown = shown_groups(groups, start, end).map(({ group, heading, items }) => [
      group.label,
      heading,
      items.map((item) => item.blockId),
    ]);
    expect(shown).toEqual(expected);
  });
});

describe("calendar", () => {
  it("always shows 42 days from the Monday on or before the 1st", () => {
    const march = month_grid(2025, 2); // 1 March 2025 is a Saturday
    expect(march).toHaveLength(42);
    expect(date_key(march[0]!)).toBe("2025-02-24");
    expect(date_key(march[41]!)).toBe("2025-04-06");
    const september = month_grid(2025, 8); // 1 September 2025 is a Monday
    expect(date_key(september[0]!)).toBe("2025-09-01");
  });

  it("titles a note with the date and the weekday", () => {
    expect(daily_note_title(NOW)).toBe("2025-03-01 星期六");
  });
});

describe("reminders", () => {
  const started = new Date(2025, 2, 1, 10, 0);
  it("announces what fell due since shortly before the start, once", () => {
    const todos = [
      todo("hour", "2025-03-01T09:00"),
      todo("stale", "2025-02-27T09:00"),
      todo("future", "2025-03-01T11:00"),
      todo("none", null),
    ];
    const first = reminder_round(todos, [], NOW, started);
    expect(first.announce.map((item) => item.blockId)).toEqual(["hour"]);
    expect(first.fired).toEqual(["hour@2025-03-01T09:00", "stale@2025-02-27T09:00"]);
    const again = reminder_round(todos, first.fired!, NOW, started);
    expect(again).toEqual({ announce: [], fired: null });
    const moved = reminder_round([todo("hour", "2025-03-01T09:30")], first.fired!, NOW, started);
    expect(moved.announce).toHaveLength(1);
  });

  it("keeps the last 500 keys", () => {
    const old = Array.from({ length: FIRED_LIMIT }, (_, i) => `k${i}`);
    const round = reminder_round([todo("new", "2025-03-01")], old, NOW, started);
    expect(round.fired).toHaveLength(FIRED_LIMIT);
    expect(round.fired![0]).toBe("k1");
    expect(round.fired![FIRED_LIMIT - 1]).toBe("new@2025-03-01");
    expect(read_fired('["a", 3, null]')).toEqual(["a"]);
    expect(read_fired("{")).toEqual([]);
  });
});

describe("daily notes", () => {
  it("reads an unreadable setting as its defaults", () => {
    const defaults = { rootId: null, map: {}, templateId: null };
    for (const text of [undefined, "", "not json", "[]", '{"rootId": 3, "map": [1]}']) {
      expect(read_daily_notes(text)).toEqual(defaults);
    }
    expect(
      read_daily_notes('{"rootId":"r","map":{"2025-03-01":"n","x":1},"templateId":""}'),
    ).toEqual({
      rootId: "r",
      map: { "2025-03-01": "n" },
      templateId: null,
    });
  });

  it.each([
    [
      "a renamed root is found by its id",
      [page("r", "Journal"), page("n", "2025-03-01 星期六", "r")],
      { rootId: "r", map: {} },
      { rootId: "r", noteId: "n" },
    ],
    [
      "a deleted root gives way to one titled 每日笔记",
      [page("d", "每日笔记")],
      { rootId: "gone", map: {} },
      { rootId: "d", noteId: null },
    ],
    [
      "a trashed note is passed over",
      [page("r", "每日笔记")],
      { rootId: "r", map: { "2025-03-01": "trashed" } },
      { rootId: "r", noteId: null },
    ],
    [
      "the map wins",
      [page("r", "每日笔记"), page("m", "anything")],
      { rootId: "r", map: { "2025-03-01": "m" } },
      { rootId: "r", noteId: "m" },
    ],
    [
      "a nested 每日笔记 is no root",
      [page("x", "每日笔记", "p")],
      { rootId: null, map: {} },
      { rootId: null, noteId: null },
    ],
  ])("%s", (_, pages, setting, expected) => {
    const full = { templateId: null, ...setting };
    expect(find_daily_note(full, pages, "2025-03-01")).toEqual(expected);
  });

  it("creates the root and the note once and records them", async () => {
    let stored: string | undefined = '{"templateId":"meeting-notes"}';
    const pages: Page[] = [];
    const created: CreatePageInput[] = [];
    const store = {
      read_setting: () => Promise.resolve(stored),
      write_setting: (text: string) => Promise.resolve((stored = text)),
      list_pages: () => Promise.resolve([...pages]),
      create_page: (input: CreatePageInput) => {
        created.push(input);
        const made = page(`p${pages.length}`, input.title ?? "", input.parentId ?? null);
        pages.push(made);
        return Promise.resolve(made);
      },
    };
    expect(await ensure_daily_note(store, NOW)).toBe("p1");
    expect(await ensure_daily_note(store, NOW)).toBe("p1");
    expect(created).toEqual([
      { parentId: null, title: "每日笔记", icon: "📅", pageType: "doc" },
      {
        parentId: "p0",
        title: "2025-03-01 星期六",
        icon: "📝",
        pageType: "doc",
        templateId: "meeting-notes",
      },
    ]);
    expect(JSON.parse(stored ?? "")).toEqual({
      rootId: "p0",
      map: { "2025-03-01": "p1" },
      templateId: "meeting-notes",
    });
  });
});
