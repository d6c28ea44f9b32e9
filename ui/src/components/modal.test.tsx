// @vitest-environment happy-dom
import { act, useLayoutEffect } from "react";
import { createRoot } from "react-dom/client";
import { expect, it } from "vitest";
import { Modal, top_dialog } from "./modal";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}

it("is the top dialog from the commit that shows it to the one that removes it", () => {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  const seen: (string | null)[] = [];
  // Runs after the dialog's layout effects in the same commit, before any passive effect:
  // where a key pressed the moment the dialog appears or goes would be answered.
  function Look({ step }: { step: number }) {
    useLayoutEffect(() => {
      seen.push(top_dialog()?.getAttribute("aria-label") ?? null);
    }, [step]);
    return null;
  }
  const host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  const show = (open: boolean, step: number) => (
    <>
      {open && (
        <Modal label="偏好设置中心" onClose={() => undefined}>
          <p>内容</p>
        </Modal>
      )}
      <Look step={step} />
    </>
  );
  act(() => root.render(show(true, 1)));
  act(() => root.render(show(false, 2)));
  act(() => root.unmount());
  host.remove();
  expect(seen).toEqual(["偏好设置中心", null]);
});
