import { defineConfig } from "vitest/config";

// Browser journeys against the real back end: each file starts its own quirlo process and browser.
// Every time-out is a guard against a hang, generous enough that a busy machine never decides a
// result: journeys wait for the states they check.
export default defineConfig({
  test: {
    include: ["e2e/**/*.e2e.ts"],
    environment: "node",
    testTimeout: 300_000,
    hookTimeout: 300_000,
    pool: "forks",
    maxWorkers: 2,
    expect: { poll: { timeout: 60_000 } },
  },
});
