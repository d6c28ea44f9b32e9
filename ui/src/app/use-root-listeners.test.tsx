// @vitest-environment happy-dom
import { act, useLayoutEffect } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import { hold_keys, release_keys } from "../lib/shortcuts/held-keys";
import { keymap_from_setting } from "../lib/shortcuts/keymap";
import { useRootListeners, type ShortcutState } from "./use-root-listeners";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}

function press_settings_key() {
  window.dispatchEvent(
    new KeyboardEvent("keydown", { key: ",", code: "Comma", ctrlKey: true, cancelable: true }),
  );
}

// A window whose settings shortcut calls `settings`.
function window_calling(settings: () => void) {
  const keymap = keymap_from_setting(null);
  return function Window({ shortcuts }: { shortcuts: ShortcutState }) {
    useRootListeners({
      keymap,
      handlers: { "app.settings": settings },
      shortcuts,
      hasPending: () => false,
      flush: () => Promise.resolve(),
      refreshAfterChanges: () => undefined,
      openPage: () => Promise.resolve(),
      showToast: () => undefined,
      openDailyNote: () => undefined,
      openFile: () => undefined,
      title: "栖页",
    });
    return null;
  };
}

// A window going through the given shortcut states, with Ctrl+, pressed before the first.
function run(states: ShortcutState[]) {
  const settings = vi.fn();
  const Window = window_calling(settings);
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  hold_keys();
  press_settings_key();
  const root = createRoot(document.createElement("div"));
  for (const shortcuts of states) act(() => root.render(<Window shortcuts={shortcuts} />));
  act(() => root.unmount());
  release_keys().typed?.drop();
  return settings;
}

describe("a shortcut pressed before the window answers", () => {
  it.each<[string, ShortcutState[], number]>([
    ["is answered once the window opens", ["wait", "open"], 1],
    ["waits while the window still starts", ["wait"], 0],
    ["is dropped when the window starts locked", ["wait", "closed", "open"], 0],
  ])("%s", (_name, states, answered) => {
    expect(run(states)).toHaveBeenCalledTimes(answered);
  });

  it("keeps what is typed after it in a hidden field, dropped when the window starts locked", () => {
    const caught = () => document.querySelectorAll("textarea[aria-hidden]").length;
    const before = caught();
    hold_keys();
    press_settings_key();
    expect(document.activeElement?.matches("textarea[aria-hidden]")).toBe(true);
    release_keys().typed?.drop();
    expect(caught()).toBe(before);
    run(["wait", "closed", "open"]);
    expect(caught()).toBe(before);
  });
});

describe("a shortcut pressed right after the window unlocks", () => {
  it("is answered before the effects that follow the paint have run", () => {
    const settings = vi.fn();
    const Window = window_calling(settings);
    // Its layout effect runs after the window's, in the same commit: the first moment the
    // unlocked window is on screen, before any passive effect.
    function Presser({ press }: { press: boolean }) {
      useLayoutEffect(() => {
        if (press) press_settings_key();
      }, [press]);
      return null;
    }
    globalThis.IS_REACT_ACT_ENVIRONMENT = true;
    const root = createRoot(document.createElement("div"));
    const show = (shortcuts: ShortcutState, press: boolean) => (
      <>
        <Window shortcuts={shortcuts} />
        <Presser press={press} />
      </>
    );
    act(() => root.render(show("closed", false)));
    act(() => root.render(show("open", true)));
    act(() => root.unmount());
    expect(settings).toHaveBeenCalledTimes(1);
  });
});
