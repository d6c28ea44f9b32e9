// @vitest-environment happy-dom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { expect, it, vi } from "vitest";
import { useFolderDrag } from "./folder-parts";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}

function Rows({ onMove }: { onMove: (path: string, target: string) => void }) {
  const drag = useFolderDrag(onMove);
  return (
    <>
      <div data-path="/n/Plan.md" {...drag.handlers({ path: "/n/Plan.md", isDir: false }, true)} />
      <div data-path="/n/sub" {...drag.handlers({ path: "/n/sub", isDir: true }, true)} />
    </>
  );
}

function drag_event(type: string, data: DataTransfer) {
  const event = new Event(type, { bubbles: true, cancelable: true });
  Object.defineProperty(event, "dataTransfer", { value: data });
  return event;
}

// The two rows mounted: the note, the folder, what moved, and the way to take them down.
function mounted() {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  const host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  const onMove = vi.fn();
  act(() => root.render(<Rows onMove={onMove} />));
  return {
    note: host.querySelector('[data-path="/n/Plan.md"]')!,
    folder: host.querySelector('[data-path="/n/sub"]')!,
    onMove,
    remove: () => {
      act(() => root.unmount());
      host.remove();
    },
  };
}

it("takes a drop that comes before the drag's start has rendered", () => {
  const { note, folder, onMove, remove } = mounted();
  const data = new DataTransfer();
  let accepted = false;
  // One act: React renders nothing between the events, as on a busy machine.
  act(() => {
    note.dispatchEvent(drag_event("dragstart", data));
    accepted = !folder.dispatchEvent(drag_event("dragover", data));
    folder.dispatchEvent(drag_event("drop", data));
  });
  expect(accepted).toBe(true);
  expect(onMove).toHaveBeenCalledWith("/n/Plan.md", "/n/sub");
  remove();
});

it("drags the entry that was pressed when the list moved under the pointer before the drag began", () => {
  const { note, folder, onMove, remove } = mounted();
  const data = new DataTransfer();
  act(() => {
    note.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, button: 0 }));
    // The browser starts the drag from the row now under the press point: here the folder, which
    // a reload moved there. Its drop onto itself would be refused; the pressed note moves instead.
    folder.dispatchEvent(drag_event("dragstart", data));
  });
  expect(data.getData("text/x-quirlo-folder-entry")).toBe("/n/Plan.md");
  act(() => {
    folder.dispatchEvent(drag_event("dragover", data));
    folder.dispatchEvent(drag_event("drop", data));
  });
  expect(onMove).toHaveBeenCalledWith("/n/Plan.md", "/n/sub");
  remove();
});
