// Every class the settings sections put on their elements has a rule in the interface's style
// sheets: a class without one leaves labels running into their controls.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";

const SOURCE = join(__dirname, "..");

function files_under(folder: string): string[] {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    return statSync(path).isDirectory() ? files_under(path) : [path];
  });
}

const styled = new Set(
  files_under(SOURCE)
    .filter((path) => path.endsWith(".css"))
    .flatMap((path) => [...readFileSync(path, "utf8").matchAll(/\.(nb-[\w-]+)/g)])
    .map((match) => match[1]!),
);

/** The text of each `className` value: a quoted string, or an expression up to its closing brace. */
function class_values(source: string): string[] {
  const values: string[] = [];
  for (const start of source.matchAll(/className=/g)) {
    let at = start.index + start[0].length;
    if (source[at] === '"') {
      values.push(source.slice(at + 1, source.indexOf('"', at + 1)));
      continue;
    }
    let depth = 0;
    const from = at;
    for (; at < source.length; at += 1) {
      if (source[at] === "{") depth += 1;
      else if (source[at] === "}" && --depth === 0) break;
    }
    values.push(source.slice(from, at));
  }
  return values;
}

/** The `nb-` classes a component names; a name cut off by a template part ends in "-". */
function named_classes(source: string): string[] {
  const found = new Set<string>();
  for (const value of class_values(source)) {
    for (const name of value.matchAll(/(?<![\w-])nb-[\w-]+/g)) found.add(name[0]);
  }
  return [...found];
}

const has_rule = (name: string) =>
  name.endsWith("-") ? [...styled].some((rule) => rule.startsWith(name)) : styled.has(name);

describe("settings styles", () => {
  it("finds plain, template and conditional class names", () => {
    const source = `<div className="nb-a nb-b"><p className={\`nb-c nb-d-\${x} \${on ? "nb-e" : ""}\`} />`;
    expect(named_classes(source).sort()).toEqual(["nb-a", "nb-b", "nb-c", "nb-d-", "nb-e"]);
  });

  const components = files_under(__dirname).filter(
    (path) => path.endsWith(".tsx") && !path.includes(".test."),
  );
  it.each(components.map((path) => [path.slice(__dirname.length + 1), path]))(
    "%s uses only classes with a rule",
    (_, path) => {
      const missing = named_classes(readFileSync(path, "utf8")).filter((name) => !has_rule(name));
      expect(missing).toEqual([]);
    },
  );
});
