import { describe, expect, it } from "vitest";
import { LineHeightCache, MAX_CACHED_LINES, heights_changed } from "./line-heights";

function counting_measure() {
  const measured: string[] = [];
  return {
    measured,
    measure: (line: string) => {
      measured.push(line);
      return line.length > 10 ? 40 : 20;
    },
  };
}

describe("line height cache", () => {
  it("measures each distinct line once per geometry", () => {
    const cache = new LineHeightCache();
    const { measured, measure } = counting_measure();
    expect(cache.heights_for("w300", ["a", "a long line of text", "a"], measure)).toEqual([
      20, 40, 20,
    ]);
    cache.heights_for("w300", ["a", "b"], measure);
    expect(measured).toEqual(["a", "a long line of text", "b"]);
  });

  it("measures again when the geometry changes or after clearing", () => {
    const cache = new LineHeightCache();
    const { measured, measure } = counting_measure();
    cache.heights_for("w300", ["a"], measure);
    cache.heights_for("w200", ["a"], measure);
    cache.clear();
    cache.heights_for("w200", ["a"], measure);
    expect(measured).toEqual(["a", "a", "a"]);
  });

  it("starts over once it holds more than the line limit", () => {
    const cache = new LineHeightCache();
    const { measured, measure } = counting_measure();
    const many = Array.from({ length: MAX_CACHED_LINES + 1 }, (_, index) => String(index));
    cache.heights_for("k", many, measure);
    cache.heights_for("k", ["0"], measure);
    expect(measured.length).toBe(MAX_CACHED_LINES + 2);
  });
});

describe("replacing the shown heights", () => {
  it.each([
    [[20, 20], [20.4, 19.6], false],
    [[20, 20], [20, 20.5], true],
    [[20], [20, 20], true],
  ])("%j -> %j changes: %s", (shown, next, changed) =>
    expect(heights_changed(shown, next)).toBe(changed),
  );
});
