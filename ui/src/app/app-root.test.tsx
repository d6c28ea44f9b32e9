// @vitest-environment happy-dom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { SHELL_GLOBAL_NAME } from "../lib/shell-global";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}

/** Starts the page with a shell global whose invoke answers with `answer`. */
async function render_page(answer: () => Promise<unknown>): Promise<HTMLElement> {
  vi.resetModules();
  vi.stubGlobal(SHELL_GLOBAL_NAME, { label: "main", invoke: answer });
  const { AppRoot } = await import("./app-root");
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  const container = document.createElement("div");
  await act(async () => {
    createRoot(container).render(<AppRoot />);
    await Promise.resolve();
  });
  return container;
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("AppRoot", () => {
  it("shows the database file path from get_storage_info", async () => {
    const page = await render_page(() =>
      Promise.resolve({ dbFilePath: "/data/Quirlo-data/quirlo.db" }),
    );
    expect(page.querySelector('[data-testid="db-file-path"]')?.textContent).toBe(
      "/data/Quirlo-data/quirlo.db",
    );
  });

  it("shows the error text without the back-end prefix", async () => {
    // eslint-disable-next-line @typescript-eslint/prefer-promise-reject-errors
    const page = await render_page(() => Promise.reject("IO error: 无法打开数据库"));
    expect(page.querySelector('[data-testid="storage-error"]')?.textContent).toBe("无法打开数据库");
    expect(page.querySelector('[data-testid="db-file-path"]')).toBeNull();
  });
});
