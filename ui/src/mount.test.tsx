// @vitest-environment happy-dom
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}

const preload = vi.fn();
let desktopWindow = true;

vi.mock("./lib/bridge", async (original) => ({
  ...(await original<typeof import("./lib/bridge")>()),
  is_desktop_window: () => desktopWindow,
}));
vi.mock("./app/page-parts", () => ({ PageEditor: { preload } }));
vi.mock("./app/app-root", () => ({ AppRoot: () => null }));
vi.mock("./app/page-dialogs/file-chooser", () => ({ PageFileChooser: () => null }));
vi.mock("./quick/quick-capture-view", () => ({ QuickCaptureView: () => null }));

afterEach(() => {
  preload.mockClear();
  document.body.innerHTML = "";
  window.history.replaceState(null, "", "/");
});

async function mount_at(query: string) {
  window.history.replaceState(null, "", `/${query}`);
  document.body.innerHTML = '<div id="root"></div>';
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  const { mount } = await import("./mount");
  act(() => mount());
}

describe("mount", () => {
  // The window's page names no preloads: it asks the page editor's code itself as it mounts.
  it.each([
    ["a desktop main window asks it", true, "", 1],
    ["a desktop quick-capture window does not", true, "?quick=1", 0],
    ["a browser, which has its preload links, does not", false, "", 0],
  ])("%s", async (_, desktop, query, times) => {
    desktopWindow = desktop;
    await mount_at(query);
    expect(preload).toHaveBeenCalledTimes(times);
  });
});
