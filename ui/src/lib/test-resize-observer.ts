// A ResizeObserver for unit tests: nothing resizes until the test says so.
import { vi } from "vitest";

/** Replaces the global ResizeObserver; the returned function reports a resize to every observer. */
export function stub_resize_observer(): () => void {
  const observers: (() => void)[] = [];
  vi.stubGlobal(
    "ResizeObserver",
    class {
      constructor(callback: () => void) {
        observers.push(callback);
      }
      observe() {}
      disconnect() {}
    },
  );
  return () => observers.forEach((callback) => callback());
}
