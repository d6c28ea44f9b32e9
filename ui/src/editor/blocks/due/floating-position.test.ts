import { describe, expect, it } from "vitest";
import { floating_position } from "./floating-position";

const SIZE = { width: 200, height: 100 };
const VIEW = { width: 800, height: 600 };
const anchor = (left: number, top: number) => ({ left, top, right: left + 40, bottom: top + 20 });

describe("floating position", () => {
  it.each([
    ["below the anchor", anchor(100, 100), "left", { left: 100, top: 124 }],
    ["above when only that fits", anchor(100, 520), "left", { left: 100, top: 416 }],
    ["right edges aligned", anchor(300, 100), "right", { left: 140, top: 124 }],
    ["kept off the right edge", anchor(700, 100), "left", { left: 592, top: 124 }],
    ["kept off the left edge", anchor(0, 100), "right", { left: 8, top: 124 }],
  ] as const)("%s", (_, box, align, position) =>
    expect(floating_position(box, SIZE, VIEW, align)).toEqual(position),
  );

  it("stays inside a window too short for either side", () => {
    expect(floating_position(anchor(100, 40), SIZE, { width: 800, height: 120 }, "left").top).toBe(
      12,
    );
  });
});
