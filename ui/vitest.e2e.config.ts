import { defineConfig } from "vitest/config";

// Browser journeys against the real back end: each file starts its own quirlo process and browser.
export default defineConfig({
  test: {
    include: ["e2e/**/*.e2e.ts"],
    environment: "node",
    testTimeout: 60_000,
    hookTimeout: 90_000,
    pool: "forks",
    maxWorkers: 2,
    // The sanitizer build answers more slowly than a release build.
    expect: { poll: { timeout: 5_000 } },
  },
});
