// Files the journeys change as another program would.
import { rm, stat, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { randomUUID } from "node:crypto";
import { until } from "./ui";

const whole_seconds = async (path: string) => Math.floor((await stat(path)).mtimeMs / 1000);

/**
 * Resolves once a file written now gets a later stamp than `path` has. Some file systems keep
 * whole seconds, so an outside write in the same second would look like no change: this waits for
 * the file system's own clock (a fresh probe file's stamp) rather than for a fixed time.
 */
export async function past_stamp_of(path: string): Promise<void> {
  const stamp = await whole_seconds(path);
  const probe = join(tmpdir(), `quirlo-e2e-stamp-${randomUUID()}`);
  try {
    await until(async () => {
      await writeFile(probe, "");
      return (await whole_seconds(probe)) > stamp;
    });
  } finally {
    await rm(probe, { force: true });
  }
}
