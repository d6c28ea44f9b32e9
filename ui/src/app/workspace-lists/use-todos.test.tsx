// @vitest-environment happy-dom
// When the open to-dos are read (a while after the open page changes, and when the centre opens),
// and what an answer renders.
import { act, useEffect } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { test_block } from "../../editor/markdown/test-pages";
import { test_page } from "../../lib/test-page";
import type { OpenTodo, PageDetail } from "../../lib/types";
import { useTodos } from "./use-todos";

const reads = vi.hoisted(() => ({ count: 0, listed: [] as OpenTodo[] }));
vi.mock("../../lib/commands/pages", () => ({
  list_open_todos: () => {
    reads.count += 1;
    return Promise.resolve(reads.listed.map((todo) => ({ ...todo })));
  },
  get_page_detail: () => Promise.reject(new Error("not used")),
  upsert_block: () => Promise.reject(new Error("not used")),
}));
vi.mock("../../lib/bridge", () => ({
  send_notification: () => Promise.resolve(),
  shell_label: () => "main",
}));

let root: Root;
let host: HTMLElement;
// What the hook answered at its last render.
const latest: { todos?: ReturnType<typeof useTodos> } = {};
const todos = () => latest.todos!;
// Renders of the window behind the lists.
let renders = 0;

function Behind() {
  renders += 1;
  return null;
}

function detail(pageId: string, blocks: number): PageDetail {
  return {
    page: test_page(pageId),
    blocks: Array.from({ length: blocks }, (_, index) => test_block("todo", `to-do ${index}`)),
    breadcrumbs: [],
    backlinks: [],
    children: [],
  };
}

const toasts: string[] = [];

function Host({ shown, open = true }: { shown: PageDetail; open?: boolean }) {
  const answered = useTodos({
    detail: shown,
    flush: () => Promise.resolve(),
    reloadIfOpen: () => Promise.resolve(),
    openPage: () => {},
    showToast: (text) => toasts.push(text),
    open,
  });
  useEffect(() => {
    latest.todos = answered;
  });
  return <Behind />;
}

const show = (shown: PageDetail, open = true) =>
  act(() => root.render(<Host shown={shown} open={open} />));
const wait = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

beforeEach(() => {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  vi.useFakeTimers();
  // Monday 2026-03-16, 10:00 local time.
  vi.setSystemTime(new Date(2026, 2, 16, 10, 0));
  reads.count = 0;
  reads.listed = [];
  toasts.length = 0;
  localStorage.clear();
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
  vi.useRealTimers();
});

it("takes the centre's read on opening as the one owed to the page's last change", async () => {
  show(detail("a", 1));
  // The reminder loop's first round, then the read after the page was shown.
  await wait(3000);
  expect(reads.count).toBe(2);

  show(detail("b", 1));
  await wait(1000);
  await act(() => todos().openTodoCenter());
  expect(reads.count).toBe(3);
  await wait(3000);
  expect(reads.count).toBe(3);

  // A change after the opening is read again a while later.
  show(detail("b", 2));
  await wait(3000);
  expect(reads.count).toBe(4);
});

it("renders nothing for an answer that changes nothing, and moves the badge with the clock", async () => {
  const todo = { blockId: "b", pageId: "a", pageTitle: "", pageIcon: "", text: "t" };
  reads.listed = [
    { ...todo, blockId: "due-tomorrow", dueAt: "2026-03-17T08:00" },
    { ...todo, blockId: "overdue", dueAt: "2026-03-16T09:00" },
  ];
  show(detail("a", 1));
  await wait(3000);
  expect(todos().todoBadge).toBe(1);
  const before = renders;
  await act(() => todos().refreshTodos());
  expect(renders).toBe(before);

  vi.setSystemTime(new Date(2026, 2, 17, 7, 0));
  await act(() => todos().refreshTodos());
  expect(todos().todoBadge).toBe(2);
});

it("reads the list again after a save only when the open page's to-dos changed", async () => {
  const shown = detail("a", 2);
  show(shown);
  await wait(3000);
  const before = reads.count;
  // A paragraph typed: the page's time and blocks change, its to-dos do not.
  const typed = {
    ...shown,
    page: { ...shown.page, updatedAt: "2026-03-16T10:05:00Z" },
    blocks: [...shown.blocks, test_block("paragraph", "notes")],
  };
  show(typed);
  await wait(3000);
  expect(reads.count).toBe(before);
  // A to-do's text changed.
  show({
    ...typed,
    blocks: typed.blocks.map((block, index) =>
      index === 0 ? { ...block, plainText: "changed" } : block,
    ),
  });
  await wait(3000);
  expect(reads.count).toBe(before + 1);
});

it("reads no to-do and announces nothing while the window is locked, and announces after", async () => {
  show(detail("a", 1), false);
  reads.listed = [
    {
      blockId: "b",
      pageId: "a",
      pageTitle: "P",
      pageIcon: "",
      text: "call",
      dueAt: "2026-03-16T10:01",
    },
  ];
  await wait(120_000);
  expect(reads.count).toBe(0);
  expect(toasts).toEqual([]);
  expect(localStorage.getItem("quirlo.reminders.fired")).toBeNull();

  show(detail("a", 1), true);
  await wait(1500);
  expect(toasts).toEqual(["⏰ 待办提醒：call"]);
});
