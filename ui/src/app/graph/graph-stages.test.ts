import { describe, expect, it } from "vitest";
import { run_in_slices } from "./graph-stages";

/** Steps of about a millisecond each, counting how many ran. */
function* busy(count: number, ran: { steps: number }): Generator<void, string, void> {
  for (let i = 0; i < count; i += 1) {
    const until = performance.now() + 1;
    while (performance.now() < until);
    ran.steps += 1;
    yield;
  }
  return "done";
}

describe("graph stages in slices", () => {
  it("runs the steps to their answer over several tasks", async () => {
    const ran = { steps: 0 };
    let tasks = 0;
    const answer = await run_in_slices(busy(40, ran), () => {
      tasks += 1;
      return true;
    });
    expect(answer).toBe("done");
    expect(ran.steps).toBe(40);
    expect(tasks).toBeGreaterThan(1);
  });

  it("stops once the answer is no longer wanted", async () => {
    const ran = { steps: 0 };
    expect(await run_in_slices(busy(40, ran), () => false)).toBeNull();
    expect(ran.steps).toBeLessThan(40);
  });
});
