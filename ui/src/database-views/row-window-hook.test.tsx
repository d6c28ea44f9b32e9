// @vitest-environment happy-dom
import { act, useRef } from "react";
import { createRoot } from "react-dom/client";
import { expect, it, vi } from "vitest";
import { useItemWindow, type ItemRange } from "./row-window";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}

/** Resize observers that report only when the test calls them. */
function stub_resize_observer(): (() => void)[] {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  const resized: (() => void)[] = [];
  vi.stubGlobal(
    "ResizeObserver",
    class {
      constructor(callback: () => void) {
        resized.push(callback);
      }
      observe() {}
      disconnect() {}
    },
  );
  return resized;
}

it("follows scrolling with the height the box had at its last resize", () => {
  const resized = stub_resize_observer();
  let height = 360;
  let shown: ItemRange = { start: -1, end: -1 };
  function List() {
    const box = useRef<HTMLDivElement>(null);
    shown = useItemWindow(box, 1000, 36, 0, 0);
    return <div ref={box} />;
  }
  const host = document.createElement("div");
  const root = createRoot(host);
  act(() => root.render(<List />));
  const box = host.firstElementChild as HTMLDivElement;
  Object.defineProperty(box, "clientHeight", { get: () => height });
  const scroll = (top: number) =>
    act(() => {
      box.scrollTop = top;
      box.dispatchEvent(new Event("scroll"));
    });

  act(() => resized.forEach((callback) => callback()));
  scroll(3600);
  expect(shown).toEqual({ start: 100, end: 110 });
  height = 720;
  scroll(3600);
  expect(shown).toEqual({ start: 100, end: 110 });
  act(() => resized.forEach((callback) => callback()));
  expect(shown).toEqual({ start: 100, end: 120 });
  scroll(7200);
  expect(shown).toEqual({ start: 200, end: 220 });
  act(() => root.unmount());
  vi.unstubAllGlobals();
});

it("fits a new count to the last scroll and size seen, without reading the box's layout", () => {
  const resized = stub_resize_observer();
  let shown: ItemRange = { start: -1, end: -1 };
  function List({ count }: { count: number }) {
    const box = useRef<HTMLDivElement>(null);
    shown = useItemWindow(box, count, 36, 0, 0);
    return <div ref={box} />;
  }
  const host = document.createElement("div");
  const root = createRoot(host);
  act(() => root.render(<List count={1000} />));
  const box = host.firstElementChild as HTMLDivElement;
  let reads = 0;
  let top = 0;
  Object.defineProperty(box, "clientHeight", { get: () => (reads += 1) && 360 });
  Object.defineProperty(box, "scrollTop", { get: () => (reads += 1) && top });
  act(() => resized.forEach((callback) => callback()));
  top = 3600;
  act(() => {
    box.dispatchEvent(new Event("scroll"));
  });
  expect(shown).toEqual({ start: 100, end: 110 });

  reads = 0;
  act(() => root.render(<List count={105} />));
  expect(reads).toBe(0);
  expect(shown).toEqual({ start: 100, end: 105 });
  act(() => root.unmount());
  vi.unstubAllGlobals();
});
