// A clock for tests of debounced saving: timers wait until the test runs them.
import type { Timers } from "./save-queue";

export function fake_timers() {
  const pending = new Map<number, () => void>();
  let next = 0;
  const timers: Timers = {
    set: (run) => {
      next += 1;
      pending.set(next, run);
      return next;
    },
    clear: (handle) => pending.delete(handle as number),
  };
  /** Runs every waiting timer once. */
  const run_all = () => {
    const runs = [...pending.values()];
    pending.clear();
    for (const run of runs) run();
  };
  return { timers, pending, run_all };
}
