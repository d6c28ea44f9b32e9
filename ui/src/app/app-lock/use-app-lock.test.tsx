// @vitest-environment happy-dom
// A lock reaching this window from another one.
import { act } from "react";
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
}));

const { useAppLock } = await import("./use-app-lock");

const LOCKED: Settings = {
  appLock: JSON.stringify({ v: 1, salt: "c2FsdA==", iter: 210000, hash: "aGFzaA==" }),
};

function Window() {
  const lock = useAppLock(
    async () => {},
    () => {},
  );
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

beforeEach(async () => {
  host = document.createElement("div");
  document.body.append(host);
  settings.read.mockResolvedValue(LOCKED);
  root = createRoot(host);
  await step(() => root.render(<Window />));
  await settle();
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
  document.body.replaceChildren();
});

describe("a lock from another window", () => {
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
