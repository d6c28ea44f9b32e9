// @vitest-environment happy-dom
// A lock reaching this window from another one.
import { act, useEffect } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

type Settings = Record<string, string>;
const settings = vi.hoisted(() => ({ read: vi.fn<() => Promise<Settings>>() }));
const shell = vi.hoisted(() => ({ on_lock: null as null | (() => void) }));

vi.mock("../../lib/commands/workspace", () => ({ get_settings: () => settings.read() }));
vi.mock("../../lib/bridge", () => ({
  emit_shell_event: () => Promise.resolve(),
  listen_shell_event: (_name: string, handler: () => void) => {
    shell.on_lock = handler;
    return Promise.resolve(() => {});
  },
}));
vi.mock("./lock-screen", () => ({
  LockScreen: (props: { onUnlocked: () => void }) => (
    <button type="button" data-testid="unlock" onClick={props.onUnlocked} />
  ),
  LockUnreadable: (props: { reason: string; onRetry: () => void }) => (
    <button type="button" data-testid="retry" onClick={props.onRetry}>
      {props.reason}
    </button>
  ),
}));

const { useAppLock } = await import("./use-app-lock");

const LOCKED: Settings = {
  appLock: JSON.stringify({ v: 1, salt: "c2FsdA==", iter: 210000, hash: "aGFzaA==" }),
};

const seen = { opened: false };
function Window() {
  const lock = useAppLock(
    async () => {},
    () => {},
  );
  useEffect(() => {
    void lock.opened.then(() => (seen.opened = true));
  }, [lock.opened]);
  return (
    <div className="nb-app-shell" data-state={lock.state}>
      {lock.layer}
    </div>
  );
}

let root: Root;
let host: HTMLDivElement;
const state = () => host.querySelector(".nb-app-shell")?.getAttribute("data-state");
/** Runs a step and lets the promises it starts settle, as React's act does for an async step. */
const step = (run: () => void) =>
  act(() => {
    run();
    return Promise.resolve();
  });
const settle = () => step(() => {});
const unlock = () =>
  step(() => (document.querySelector('[data-testid="unlock"]') as HTMLElement).click());

async function mount(first: () => Promise<Settings>) {
  seen.opened = false;
  host = document.createElement("div");
  document.body.append(host);
  settings.read.mockImplementationOnce(first);
  root = createRoot(host);
  await step(() => root.render(<Window />));
  await settle();
}

beforeEach(() => settings.read.mockResolvedValue(LOCKED));

afterEach(() => {
  act(() => root.unmount());
  host.remove();
  document.body.replaceChildren();
});

describe("a lock setting that cannot be read", () => {
  it("keeps the window locked, says why and opens once a retry reads no password", async () => {
    await mount(() => Promise.reject(new Error("IO error: disk gone")));
    expect(state()).toBe("locked");
    const retry = document.querySelector('[data-testid="retry"]') as HTMLElement;
    expect(retry.textContent).toBe("IO error: disk gone");
    expect(host.querySelector(".nb-app-shell")?.hasAttribute("inert")).toBe(true);
    expect(seen.opened).toBe(false);

    settings.read.mockResolvedValueOnce({});
    await step(() => retry.click());
    await settle();
    expect(state()).toBe("open");
    expect(seen.opened).toBe(true);
  });

  it("locks an open window when another one locks and the setting cannot be read", async () => {
    await mount(() => Promise.resolve({}));
    expect(state()).toBe("open");
    settings.read.mockRejectedValueOnce(new Error("IO error: disk gone"));
    await step(() => shell.on_lock?.());
    await settle();
    expect(state()).toBe("locked");
  });
});

describe("a lock from another window", () => {
  beforeEach(() => mount(() => Promise.resolve(LOCKED)));

  it("locks an open window once the password is found still set", async () => {
    expect(state()).toBe("locked");
    await unlock();
    expect(state()).toBe("open");
    await step(() => shell.on_lock?.());
    await settle();
    expect(state()).toBe("locked");
  });

  it("does not lock again a window the user unlocked while the lock was being read", async () => {
    let answer: (value: Settings) => void = () => {};
    settings.read.mockReturnValueOnce(new Promise<Settings>((resolve) => (answer = resolve)));
    await step(() => shell.on_lock?.());
    await unlock();
    expect(state()).toBe("open");
    await step(() => answer(LOCKED));
    await settle();
    expect(state()).toBe("open");
  });
});
