import { describe, expect, it } from "vitest";
import {
  normalise_svg,
  shown_size,
  stage_fit_scale,
  stage_max_height,
  stage_width,
  stepped_zoom,
  svg_export_text,
  viewer_fit_scale,
  viewer_scale,
} from "./svg-size";

describe("normalise_svg", () => {
  it.each([
    [
      "viewBox wins and the library's sizing goes",
      '<svg id="a" width="100%" viewBox="-8 -8 812.4 300.6" style="max-width: 812px;"><g/></svg>',
      '<svg width="812" height="301" id="a" viewBox="-8 -8 812.4 300.6"><g/></svg>',
      812,
      301,
    ],
    [
      "max-width in style, other declarations kept",
      '<svg style="max-width: 420.5px; background: white" height="200"><g/></svg>',
      '<svg width="421" height="200" style="background: white"><g/></svg>',
      421,
      200,
    ],
    [
      "a viewBox of 1 or less is not a size",
      "<svg viewBox='0 0 1 1' width='300' height='150px'></svg>",
      '<svg width="300" height="150" viewBox=\'0 0 1 1\'></svg>',
      300,
      150,
    ],
    [
      "missing and invalid values fall back",
      '<svg width="100%" height="auto" stroke-width="2"></svg>',
      '<svg width="640" height="360" stroke-width="2"></svg>',
      640,
      360,
    ],
  ])("%s", (_name, input, svg, width, height) => {
    expect(normalise_svg(input)).toEqual({ svg, width, height });
  });

  it("leaves text without an svg tag alone", () => {
    expect(normalise_svg("<p>no</p>")).toEqual({ svg: "<p>no</p>", width: 640, height: 360 });
  });

  it("rewrites only the opening tag", () => {
    const input = '<svg viewBox="0 0 50 40"><rect width="10" height="20"/></svg>';
    expect(normalise_svg(input).svg).toBe(
      '<svg width="50" height="40" viewBox="0 0 50 40"><rect width="10" height="20"/></svg>',
    );
  });
});

describe("svg_export_text", () => {
  it.each([
    [
      "<svg><g/></svg>",
      '<?xml version="1.0" encoding="UTF-8"?>\n<svg xmlns="http://www.w3.org/2000/svg"><g/></svg>',
    ],
    [
      '<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"/>',
      '<?xml version="1.0" encoding="UTF-8"?>\n<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"/>',
    ],
    [
      '<svg xmlns:xlink="http://www.w3.org/1999/xlink"/>',
      '<?xml version="1.0" encoding="UTF-8"?>\n<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"/>',
    ],
    ['<?xml version="1.0"?><svg xmlns="x"/>', '<?xml version="1.0"?><svg xmlns="x"/>'],
  ])("%j", (input, expected) => {
    expect(svg_export_text(input)).toBe(expected);
  });
});

describe("page sizing", () => {
  it.each([
    // stage inner width, window height, natural size, fit scale, shown size
    [700, 900, { width: 2000, height: 100 }, 0.332, { width: 664, height: 33 }],
    [736, 900, { width: 300, height: 120 }, 1, { width: 300, height: 120 }],
    [736, 500, { width: 400, height: 1000 }, 0.34, { width: 136, height: 340 }],
    [100, 300, { width: 20000, height: 100 }, 0.15, { width: 3000, height: 32 }],
    [736, 2000, { width: 600, height: 1360 }, 0.5, { width: 300, height: 680 }],
  ])("stage %d, window %d, %j → %d", (inner, windowHeight, size, scale, shown) => {
    const fit = stage_fit_scale(stage_width(inner), stage_max_height(windowHeight), size);
    expect(fit).toBe(scale);
    expect(shown_size(size, fit)).toEqual(shown);
  });

  it("keeps the shown size at least 48 by 32", () => {
    expect(shown_size({ width: 40, height: 10 }, 0.5)).toEqual({ width: 48, height: 32 });
  });

  it.each([
    [100, -1, 85],
    [30, -1, 25],
    [100, 1, 115],
    [290, 1, 300],
  ] as const)("zoom %d stepped %d → %d", (current, direction, zoom) => {
    expect(stepped_zoom(current, direction)).toBe(zoom);
  });
});

describe("viewer scale", () => {
  it.each([
    [{ width: 1000, height: 600 }, { width: 500, height: 200 }, 1.5],
    [{ width: 1000, height: 600 }, { width: 3000, height: 900 }, 0.333],
    [{ width: 240, height: 220 }, { width: 20000, height: 200 }, 0.2],
  ])("fits %j around %j at %d", (available, size, scale) => {
    expect(viewer_fit_scale(available, size)).toBe(scale);
  });

  it.each([
    [1, 0.2, 1.2],
    [0.333, -0.2, 0.2],
    [4.4, 0.2, 4.5],
    [1.5, -0.14, 1.36],
    [0.3, -0.14, 0.2],
  ])("%d moved by %d → %d", (scale, delta, next) => {
    expect(viewer_scale(scale, delta)).toBe(next);
  });
});
