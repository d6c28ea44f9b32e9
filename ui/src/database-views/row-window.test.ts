import { expect, it } from "vitest";
import { item_window } from "./row-window";

it.each([
  ["the top", 0, 300, 100, { start: 0, end: 11 }],
  ["the middle", 3600, 360, 1000, { start: 98, end: 112 }],
  ["past the end", 99_000, 360, 100, { start: 100, end: 100 }],
  ["a short list", 0, 800, 5, { start: 0, end: 5 }],
  ["above the list", -200, 300, 100, { start: 0, end: 11 }],
])("keeps the items near %s", (_name, top, height, count, range) => {
  expect(item_window(top, height, 36, count, 2)).toEqual(range);
});
