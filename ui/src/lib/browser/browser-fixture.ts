// What the browser-store tests share: a fresh origin for each test and a host bridge to install.
import { afterEach, beforeEach, vi } from "vitest";
import { HOST_BRIDGE_NAME } from "./host-bridge";
import { browser_invoke } from "./router";
import { reset_browser_store } from "./workspace-store";

export const call = <T>(name: string, args: Record<string, unknown> = {}) =>
  browser_invoke(name, args) as Promise<T>;

export function install_host(host: unknown): void {
  (window as unknown as Record<string, unknown>)[HOST_BRIDGE_NAME] = host;
}

/** Empty local storage, no loaded store and no host bridge around every test of the file. */
export function use_fresh_browser(): void {
  beforeEach(() => {
    localStorage.clear();
    reset_browser_store();
  });
  afterEach(() => {
    vi.restoreAllMocks();
    delete (window as unknown as Record<string, unknown>)[HOST_BRIDGE_NAME];
  });
}
