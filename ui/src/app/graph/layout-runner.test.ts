import { afterEach, describe, expect, it, vi } from "vitest";
import { create_runner, type RunnerMessage } from "./layout-runner";

/** Workers that only record what the page sends them. */
class FakeWorker {
  static made: FakeWorker[] = [];
  readonly sent: unknown[] = [];
  onmessage: ((event: MessageEvent) => void) | null = null;
  onerror: (() => void) | null = null;
  constructor(readonly url: URL) {
    FakeWorker.made.push(this);
  }
  postMessage(message: unknown, transfer?: Transferable[]): void {
    this.sent.push(message);
    for (const moved of transfer ?? []) if (moved instanceof MessagePort) moved.close();
  }
  terminate(): void {}
}

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  FakeWorker.made = [];
});

describe("layout runner", () => {
  it("asks the layout for fewer threads when the page's frames come late", () => {
    vi.stubGlobal("Worker", FakeWorker);
    vi.stubGlobal("navigator", { hardwareConcurrency: 8 });
    let now = 1000;
    vi.spyOn(performance, "now").mockImplementation(() => now);
    const nodes = Array.from({ length: 2500 }, (_, i) => ({ id: `n${i}`, region: -1 }));
    const runner = create_runner(nodes, [], []);
    const [layout, ...helpers] = FakeWorker.made;
    expect(helpers.length).toBe(5);
    const eases = () =>
      (layout?.sent ?? []).filter((message) => (message as RunnerMessage).type === "ease").length;
    // Frames on time, then one 80 ms late, then on time again.
    for (const gap of [0, 16, 17, 16, 80, 16]) {
      now += gap;
      runner.advance();
    }
    expect(eases()).toBe(1);
    runner.dispose();
  });
});
