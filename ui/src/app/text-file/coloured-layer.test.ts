// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { ColouredLayer } from "./coloured-layer";
import { file_type_by_id } from "./file-types";
import { colour_lines, LineCache } from "./highlight";

const ROW_PX = 22;

/** Each line element as "class:text" runs, as the plain colouring of the whole text gives them. */
const runs_of = (element: Element) =>
  [...element.childNodes]
    .map((node) => `${node instanceof HTMLElement ? node.className : "_"}:${node.textContent}`)
    .join(" ");
const expected_runs = (text: string, from: number, to: number) =>
  colour_lines(new LineCache(file_type_by_id("js")), text.split("\n"))
    .slice(from, to)
    .map((result) =>
      result.tokens
        .map((token) => `${token.cls === null ? "_" : `tk-${token.cls}`}:${token.text}`)
        .join(" "),
    );

function setup() {
  const box = document.createElement("div");
  const root = document.createElement("div");
  box.append(root);
  document.body.append(box);
  const layer = new ColouredLayer(root, file_type_by_id("js"), box);
  const lines = () => [...root.querySelectorAll(".nb-texted-line")];
  const scroll_to_line = (line: number) => {
    box.scrollTop = line * ROW_PX;
    box.dispatchEvent(new Event("scroll"));
  };
  return { box, root, layer, lines, scroll_to_line };
}

const TEXT = Array.from({ length: 500 }, (_, i) => `const v${i} = "s${i}"; // ${i}`).join("\n");

describe("coloured lines of unwrapped text", () => {
  it("builds only the lines around the visible part, coloured as the whole text colours them", () => {
    const { root, layer, lines, scroll_to_line } = setup();
    layer.update(TEXT);
    expect(lines().map(runs_of)).toEqual(expected_runs(TEXT, 0, lines().length));
    expect(lines().length).toBeLessThan(100);

    scroll_to_line(300);
    const first = 300 - 40;
    const window = root.querySelector<HTMLElement>(".nb-texted-window")!;
    expect(window.style.counterReset).toBe(`te-line ${first}`);
    expect(window.style.transform).toBe(`translateY(${first * ROW_PX}px)`);
    expect(root.style.height).toBe(`${500 * ROW_PX}px`);
    expect(lines().map(runs_of)).toEqual(expected_runs(TEXT, first, first + lines().length));

    // A comment opened far above the window changes how its lines are coloured.
    const edited = TEXT.replace('const v3 = "s3";', "/* const v3 = ");
    layer.update(edited);
    expect(lines().map(runs_of)).toEqual(expected_runs(edited, first, first + lines().length));
    expect(lines()[0]?.className).toBe("nb-texted-line");
  });

  it("keeps the cursor line and the find mark on their lines as the window moves", () => {
    const { layer, lines, scroll_to_line } = setup();
    layer.update(TEXT);
    layer.set_cursor_line(300);
    layer.set_mark({ line: 302, from: 6, to: 10 });
    scroll_to_line(300);
    const at = (line: number) => lines().find((element) => runs_of(element).includes(`// ${line}`));
    expect(at(300)?.classList.contains("is-current")).toBe(true);
    expect(at(302)?.querySelector("mark")?.textContent).toBe("v302");
    scroll_to_line(0);
    expect(lines().some((element) => element.classList.contains("is-current"))).toBe(false);
    layer.set_cursor_line(2);
    scroll_to_line(300);
    expect(at(300)?.classList.contains("is-current")).toBe(false);
    expect(at(302)?.querySelector("mark")?.textContent).toBe("v302");
    layer.set_mark(null);
    expect(at(302)?.querySelector("mark")).toBeNull();
  });
});
