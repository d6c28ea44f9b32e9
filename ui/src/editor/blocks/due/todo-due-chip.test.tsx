// @vitest-environment happy-dom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { TodoDueChip } from "./todo-due-chip";

let root: Root;
let container: HTMLElement;
let changes: (string | null)[];

function show(dueAt: string | undefined, options: { checked?: boolean; readOnly?: boolean } = {}) {
  act(() =>
    root.render(
      <TodoDueChip
        dueAt={dueAt}
        checked={options.checked ?? false}
        readOnly={options.readOnly}
        onChange={(value) => changes.push(value)}
      />,
    ),
  );
}

const chip = () => container.querySelector<HTMLButtonElement>(".nb-todo-due");
const picker = () => document.querySelector<HTMLElement>("[role=dialog]");
const button = (label: string) =>
  [...(picker()?.querySelectorAll("button") ?? [])].find((item) => item.textContent === label);

beforeEach(() => {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  // Monday 2026-03-16, 10:00 local time.
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date(2026, 2, 16, 10, 0));
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  changes = [];
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
  vi.useRealTimers();
});

describe("due chip", () => {
  it("shows the due time relative to today and marks it overdue until checked", () => {
    show("2026-03-16T09:30");
    expect(chip()?.className).toBe("nb-todo-due has-due is-overdue");
    expect(chip()?.getAttribute("aria-label")).toBe("提醒时间 今天 09:30，点击修改");
    show("2026-03-16T09:30", { checked: true });
    expect(chip()?.className).toBe("nb-todo-due has-due is-done");
  });

  it("draws its alarm clock in its first render, never waiting for the icon set's chunk", () => {
    show(undefined);
    expect(chip()?.querySelector(".nb-page-icon svg")).not.toBeNull();
  });

  it("is hidden when read-only without a due time", () => {
    show(undefined, { readOnly: true });
    expect(chip()).toBeNull();
  });

  it("sets next Monday from a Monday, and closes the picker", () => {
    show(undefined);
    act(() => chip()?.click());
    expect(button("清除提醒")).toBeUndefined();
    act(() => button("下周一 09:00")?.click());
    expect(changes).toEqual(["2026-03-23T09:00"]);
    expect(picker()).toBeNull();
  });

  it("clears a due time, and closes on Escape and on a press outside", () => {
    show("2026-03-20T08:00");
    act(() => chip()?.click());
    act(() => button("清除提醒")?.click());
    expect(changes).toEqual([null]);
    act(() => chip()?.click());
    act(() => {
      window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", cancelable: true }));
    });
    expect(picker()).toBeNull();
    act(() => chip()?.click());
    act(() => {
      document.body.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    });
    expect(picker()).toBeNull();
  });

  it("sets the typed date and time on Enter, and marks a time it cannot read", () => {
    show(undefined);
    act(() => chip()?.click());
    const date = picker()?.querySelector(".nb-due-picker-date") as HTMLInputElement;
    const time = picker()?.querySelector(".nb-due-picker-time") as HTMLInputElement;
    expect([date.value, time.value]).toEqual(["2026-03-17", "09:00"]);
    const type = (field: HTMLInputElement, text: string) =>
      act(() => {
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(
          field,
          text,
        );
        field.dispatchEvent(new Event("input", { bubbles: true }));
      });
    const enter = (field: HTMLInputElement) =>
      act(() => {
        field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
      });
    type(time, "25:00");
    enter(time);
    expect(changes).toEqual([]);
    expect(time.getAttribute("aria-invalid")).toBe("true");
    type(date, "2026-4-2");
    type(time, "7:45");
    expect(time.getAttribute("aria-invalid")).toBe("false");
    enter(date);
    expect(changes).toEqual(["2026-04-02T07:45"]);
  });
});
