// Runs the browser journeys and closes with one line: "N passed, N failed, N skipped".
import { chmodSync, mkdtempSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startVitest } from "vitest/node";

// The journeys, their programs and their browsers get a temporary folder of their own: whatever
// they leave behind shows up there, counts as a failure and is removed.
const scratch = mkdtempSync(join(tmpdir(), "quirlo-e2e-run-"));
// A test WebDAV server's apache workers run as www-data and must pass through it.
chmodSync(scratch, 0o755);
process.env.TMPDIR = scratch;

const vitest = await startVitest("test", [], {
  config: "vitest.e2e.config.ts",
  run: true,
  watch: false,
});
let passed = 0;
let failed = 0;
let skipped = 0;
const visit = (task) => {
  if (task.type === "suite" || task.type === "file") {
    // A file that failed outside its tests (a hook, an import) counts once, even when its
    // tests were skipped because of it.
    const failedInside = (node) =>
      (node.tasks ?? []).some((child) => child.result?.state === "fail" || failedInside(child));
    if (task.type === "file" && task.result?.state === "fail" && !failedInside(task)) failed += 1;
    for (const child of task.tasks ?? []) visit(child);
    return;
  }
  const state = task.result?.state;
  if (task.mode === "skip" || task.mode === "todo" || state === "skip") {
    skipped += 1;
    console.log(`skipped: ${task.name}${task.result?.note ? ` (${task.result.note})` : ""}`);
  } else if (state === "pass") passed += 1;
  else failed += 1;
};
for (const file of vitest?.state.getFiles() ?? []) visit(file);
await vitest?.close();
if (vitest === undefined) failed += 1;
const left = readdirSync(scratch);
if (left.length > 0) {
  console.log(`left behind in the temporary folder: ${left.join(", ")}`);
  failed += 1;
}
rmSync(scratch, { recursive: true, force: true });
console.log(`${passed} passed, ${failed} failed, ${skipped} skipped`);
process.exit(failed === 0 && passed > 0 ? 0 : 1);
