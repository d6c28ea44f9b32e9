// The import circle check of `make lint` and `make test`, run on small folders of its own: it
// fails on two modules that import each other, also through a type-only import.
import { spawnSync } from "node:child_process";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";

const CHECK = join(__dirname, "..", "scripts", "import-circles.mjs");
const folders: string[] = [];
// A guard against a hang only: each run of the check loads the TypeScript compiler first.
const GUARD_MS = 180_000;

async function folder_of(files: Record<string, string>): Promise<string> {
  const folder = await mkdtemp(join(tmpdir(), "quirlo-circles-"));
  folders.push(folder);
  for (const [name, text] of Object.entries(files)) await writeFile(join(folder, name), text);
  return folder;
}

function check(folder: string) {
  const run = spawnSync(process.execPath, [CHECK, folder], { encoding: "utf8" });
  return { status: run.status, output: run.stdout + run.stderr };
}

afterEach(async () => {
  for (const folder of folders.splice(0)) await rm(folder, { recursive: true, force: true });
});

describe("import circle check", () => {
  it.each([
    ["a value import", 'import { b } from "./b";\nexport const a = () => b;\n'],
    ["a type-only import", 'import type { B } from "./b";\nexport type A = { b?: B };\n'],
    ["a lazy import", 'export const a = () => import("./b");\n'],
  ])(
    "fails on two modules importing each other through %s",
    async (_kind, a) => {
      const folder = await folder_of({
        "a.ts": a,
        "b.ts": 'import type { A } from "./a";\nexport type B = { a?: A };\nexport const b = 1;\n',
      });
      const result = check(folder);
      expect(result.status).toBe(1);
      expect(result.output).toContain("import circle: a.ts > b.ts");
    },
    GUARD_MS,
  );

  it(
    "passes modules that import in one direction",
    async () => {
      const folder = await folder_of({
        "a.ts": 'import { b } from "./b";\nexport const a = () => b;\n',
        "b.ts": "export const b = 1;\n",
      });
      const result = check(folder);
      expect(result.output).toContain("0 import circles");
      expect(result.status).toBe(0);
    },
    GUARD_MS,
  );
});
