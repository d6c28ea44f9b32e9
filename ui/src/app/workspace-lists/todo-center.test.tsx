// @vitest-environment happy-dom
// Thousands of open to-dos: the centre builds one screen of them, grouped and sorted, and the rest
// as the list scrolls.
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, expect, it, vi } from "vitest";
import type { OpenTodo } from "./todo-groups";
import { TodoCenter } from "./todo-center";
import { reading_flag } from "./use-todos";
import { stub_resize_observer } from "../../lib/test-resize-observer";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}

const TODOS = 2000;

function due_minutes(minutes: number): string {
  const two = (value: number) => String(value).padStart(2, "0");
  return `2020-01-01T${two(Math.floor(minutes / 60))}:${two(minutes % 60)}`;
}

function todos(): OpenTodo[] {
  // Every tenth one is long overdue, the rest have no due time; the overdue ones come in
  // reverse due order.
  return Array.from({ length: TODOS }, (_, index) => ({
    blockId: `b${index}`,
    pageId: "p",
    pageTitle: "Tasks",
    pageIcon: "",
    text: `to-do ${index}`,
    dueAt: index % 10 === 0 ? due_minutes(TODOS / 10 - index / 10) : null,
  }));
}

// Counts the lines' renders: each line draws its page's icon once.
const iconRenders = vi.hoisted(() => ({ count: 0 }));
vi.mock("../../components/page-icon", () => ({
  PageIcon: () => {
    iconRenders.count += 1;
    return null;
  },
  LineIcon: () => null,
}));

afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

it("builds one screen of 2,000 to-dos at first and reaches the last by scrolling", () => {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  const resize = stub_resize_observer();
  const host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  const noop = () => Promise.resolve(true);
  act(() =>
    root.render(
      <TodoCenter
        todos={todos()}
        todoReading={reading_flag()}
        refreshTodos={() => Promise.resolve(null)}
        completeTodo={noop}
        setTodoDue={() => Promise.resolve()}
        openTodoItem={() => {}}
        onClose={() => {}}
      />,
    ),
  );
  const items = () => [...document.querySelectorAll(".nb-todo-item .nb-todo-text")];
  const texts = () => items().map((item) => item.textContent);
  const headings = () =>
    [...document.querySelectorAll(".nb-todo-group h3")].map((heading) => heading.textContent);
  expect(items().length).toBeGreaterThan(10);
  expect(items().length).toBeLessThan(30);
  expect(headings()).toEqual(["已逾期 200"]);
  expect(texts().slice(0, 2)).toEqual(["to-do 1990", "to-do 1980"]);

  const box = document.querySelector<HTMLElement>(".nb-todo-groups")!;
  vi.spyOn(box, "clientHeight", "get").mockReturnValue(480);
  act(() => resize());
  box.scrollTop = 32 * (TODOS + 2);
  act(() => void box.dispatchEvent(new Event("scroll")));
  expect(headings()).toEqual([]);
  expect(texts().at(-1)).toBe("to-do 1999");
  expect(items().length).toBeLessThan(50);
  act(() => root.unmount());
  host.remove();
});

it("renders no line again when the window behind renders it for its own state", () => {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  stub_resize_observer();
  const host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  const held = todos();
  const reading = reading_flag();
  const complete = () => Promise.resolve(true);
  const setDue = () => Promise.resolve();
  const open = () => {};
  const render = (list: OpenTodo[]) =>
    act(() =>
      root.render(
        <TodoCenter
          todos={list}
          todoReading={reading}
          refreshTodos={() => Promise.resolve(null)}
          completeTodo={complete}
          setTodoDue={setDue}
          openTodoItem={open}
          onClose={() => {}}
        />,
      ),
    );
  render(held);
  const shown = document.querySelectorAll(".nb-todo-item").length;
  expect(shown).toBeGreaterThan(10);
  iconRenders.count = 0;
  // The list's reading flag on and off around an answer that kept the list held, and the
  // window behind rendering the centre again.
  act(() => reading.set(true));
  expect(document.querySelector(".nb-btn.is-spinning")).not.toBeNull();
  act(() => reading.set(false));
  render(held);
  expect(document.querySelector(".nb-btn.is-spinning")).toBeNull();
  expect(iconRenders.count).toBe(0);
  // A list that changed renders its lines.
  render(held.map((todo) => ({ ...todo })));
  expect(iconRenders.count).toBeGreaterThanOrEqual(shown);
  act(() => root.unmount());
  host.remove();
});
