// @vitest-environment happy-dom
import { afterEach, expect, it, vi } from "vitest";
import { when_idle } from "./idle-jobs";

afterEach(() => vi.unstubAllGlobals());

it("runs a few jobs per idle period, more when the browser never went idle, and asks again for the rest", () => {
  const requests: [
    (deadline: { timeRemaining(): number; didTimeout: boolean }) => void,
    unknown,
  ][] = [];
  vi.stubGlobal("requestIdleCallback", (run: never, options: unknown) =>
    requests.push([run, options]),
  );
  const ran: number[] = [];
  let ready = false;
  const taken = when_idle(() => ready);
  for (let job = 0; job < 12; ++job) when_idle(() => ran.push(job) > 0);
  taken();
  expect(requests).toHaveLength(1);
  expect(requests[0]![1]).toEqual({ timeout: 300 });

  requests.shift()![0]({ timeRemaining: () => 20, didTimeout: false });
  expect(ran).toEqual([0, 1]);
  requests.shift()![0]({ timeRemaining: () => 1, didTimeout: false });
  expect(ran).toEqual([0, 1]);
  requests.shift()![0]({ timeRemaining: () => 0, didTimeout: true });
  expect(ran).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8, 9]);

  // A job that is not ready stays queued without holding up the others.
  when_idle(() => ready);
  requests.shift()![0]({ timeRemaining: () => 0, didTimeout: true });
  expect(ran).toHaveLength(12);
  expect(requests).toHaveLength(1);
  ready = true;
  requests.shift()![0]({ timeRemaining: () => 20, didTimeout: false });
  expect(requests).toHaveLength(0);
});
