// Fails when modules under a folder import each other in a circle: `node scripts/import-circles.mjs
// [folder]` (by default src/). Type-only and lazy imports count too: either still ties the
// modules together for whoever reads or changes them. Prints each circle found.
import madge from "madge";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const ui = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const folder = resolve(process.argv[2] ?? resolve(ui, "src"));
const detective = { skipTypeImports: false, skipAsyncImports: false };
const graph = await madge(folder, {
  fileExtensions: ["ts", "tsx"],
  tsConfig: resolve(ui, "tsconfig.json"),
  detectiveOptions: { ts: detective, tsx: detective },
});
const circles = graph.circular();
for (const circle of circles) console.log(`import circle: ${circle.join(" > ")}`);
console.log(`${circles.length} import circles in ${folder}`);
process.exitCode = circles.length === 0 ? 0 : 1;
