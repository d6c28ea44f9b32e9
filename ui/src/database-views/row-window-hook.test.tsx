// @vitest-environment happy-dom
import { act, useRef } from "react";
import { createRoot } from "react-dom/client";
import { expect, it, vi } from "vitest";
import { useItemWindow, type ItemRange } from "./row-window";
import { stub_resize_observer } from "../lib/test-resize-observer";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}

it("follows scrolling with the height the box had at its last resize", () => {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  const resize = stub_resize_observer();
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

  act(() => resize());
  scroll(3600);
  expect(shown).toEqual({ start: 100, end: 110 });
  height = 720;
  scroll(3600);
  expect(shown).toEqual({ start: 100, end: 110 });
  act(() => resize());
  expect(shown).toEqual({ start: 100, end: 120 });
  scroll(7200);
  expect(shown).toEqual({ start: 200, end: 220 });
  act(() => root.unmount());
  vi.unstubAllGlobals();
});

it("reads no layout when the list mounts, only once the box has been laid out", () => {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  const resize = stub_resize_observer();
  const reads = [
    vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(360),
    vi.spyOn(Element.prototype, "scrollTop", "get").mockReturnValue(0),
  ];
  let shown: ItemRange = { start: -1, end: -1 };
  function List() {
    const box = useRef<HTMLDivElement>(null);
    shown = useItemWindow(box, 1000, 36, 0, 0);
    return <div ref={box} />;
  }
  const root = createRoot(document.createElement("div"));
  act(() => root.render(<List />));
  expect(reads.map((read) => read.mock.calls.length)).toEqual([0, 0]);
  act(() => resize());
  expect(shown).toEqual({ start: 0, end: 10 });
  act(() => root.unmount());
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});
