// @vitest-environment happy-dom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import type { WindowStart } from "./use-window-start";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}

const started = vi.fn(() => Promise.resolve());

vi.mock("../lib/bridge", async (original) => ({
  ...(await original<typeof import("../lib/bridge")>()),
  shell_window: () => ({ started }),
}));
vi.mock("./start-up", async (original) => ({
  ...(await original<typeof import("./start-up")>()),
  // The start opened a page; the frame after it comes at once.
  start_window: () => Promise.resolve(true),
  after_next_paint: () => Promise.resolve(),
}));

describe("a main window's start", () => {
  it("tells the shell it has started only once the first page can be typed into", async () => {
    const { useWindowStart } = await import("./use-window-start");
    const { mark_page_editable } = await import("../lib/page-editable");
    const start = {
      fresh: false,
      tabs: { restore: () => undefined, setSplitState: () => undefined },
      local: { open_file: () => Promise.resolve() },
      onLoaded: () => undefined,
    } as unknown as WindowStart;
    function Window() {
      useWindowStart(start);
      return null;
    }
    globalThis.IS_REACT_ACT_ENVIRONMENT = true;
    const root = createRoot(document.createElement("div"));
    await act(async () => {
      root.render(<Window />);
      await Promise.resolve();
    });
    // The start is over, but no page editor has shown its rows yet.
    await act(() => new Promise((resolve) => setTimeout(resolve, 20)));
    expect(started).not.toHaveBeenCalled();
    mark_page_editable();
    await vi.waitFor(() => expect(started).toHaveBeenCalledTimes(1), { timeout: 30_000 });
    act(() => root.unmount());
  });
});
