// Every custom property the style sheets read is defined: by the theme tokens, by a rule of the
// sheets themselves, or by the code that sets it on an element. An undefined one falls back to
// whatever its rule names, which is the light theme's colour in the dark.
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";

const SOURCE = join(__dirname, "../..");

function texts(pattern: RegExp): string[] {
  return readdirSync(SOURCE, { recursive: true, encoding: "utf8" })
    .filter((name) => pattern.test(name) && !name.includes(".test."))
    .map((name) => readFileSync(join(SOURCE, name), "utf8"));
}

/** Properties read by `var()`; one whose fallback is another `var()` is a hook that may stay
 *  unset, so only its fallback counts. */
function properties_read(css: string): string[] {
  return [...css.matchAll(/var\(\s*(--[\w-]+)\s*(?=(,\s*var\()|)/g)]
    .filter((match) => match[2] === undefined)
    .map((match) => match[1]!);
}

function properties_defined(css: string): string[] {
  return [...css.matchAll(/(?:^|[;{\s])(--[\w-]+)\s*:/g)].map((match) => match[1]!);
}

describe("the style sheets' custom properties", () => {
  it("reads the hook's fallback, not the hook", () => {
    expect(properties_read("a { color: var(--x, var(--y)); b: var(--z, red) }")).toEqual([
      "--y",
      "--z",
    ]);
    expect(properties_defined(":root {\n  --a: 1px;--b:2px }")).toEqual(["--a", "--b"]);
  });

  it("are all defined", () => {
    const sheets = texts(/\.css$/);
    const defined = new Set(sheets.flatMap(properties_defined));
    // Set on elements by the components: style={{ "--x": … }} or style.setProperty("--x", …).
    for (const code of texts(/\.tsx?$/)) {
      for (const match of code.matchAll(/["'`](--[\w-]+)["'`]\s*[:,]/g)) defined.add(match[1]!);
    }
    const undefined_ = [...new Set(sheets.flatMap(properties_read))].filter(
      (name) => !defined.has(name),
    );
    expect(undefined_.sort()).toEqual([]);
  });
});
