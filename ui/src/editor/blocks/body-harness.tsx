// Test support: mounts one block body the way a row does, keeping its content and props in state
// and recording every other callback.
import { act, useState, type ComponentType } from "react";
import { createRoot } from "react-dom/client";
import { vi, type Mock } from "vitest";
import type { Block, Page } from "../../lib/types";
import { DEFAULT_EDITOR_PREFERENCES, type EditorPreferences } from "../model/preferences";
import { EditorPagesProvider } from "../page-list";
import type { BlockBodyProps, EditorRowCallbacks } from "../row-contract";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}

export interface MountedBody {
  container: HTMLElement;
  /** The block as the body last reported it. */
  block: () => Block;
  calls: Record<keyof EditorRowCallbacks, Mock>;
  show: (change: { pages?: Page[]; readOnly?: boolean }) => void;
  unmount: () => void;
}

export function mount_body(
  Body: ComponentType<BlockBodyProps>,
  initial: Block,
  options: { preferences?: Partial<EditorPreferences>; pages?: Page[]; readOnly?: boolean } = {},
): MountedBody {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  const container = document.createElement("div");
  document.body.append(container);
  const root = createRoot(container);
  let current = initial;
  const calls = new Proxy({} as Record<keyof EditorRowCallbacks, Mock>, {
    get: (record, name: keyof EditorRowCallbacks) => (record[name] ??= vi.fn()),
  });
  const preferences = { ...DEFAULT_EDITOR_PREFERENCES, ...options.preferences };
  let outside = { pages: options.pages ?? [], readOnly: options.readOnly ?? false };
  let rerender: (() => void) | null = null;

  function Row() {
    const [block, setBlock] = useState(initial);
    const [, setTick] = useState(0);
    rerender = () => setTick((tick) => tick + 1);
    current = block;
    const [callbacks] = useState(
      () =>
        new Proxy({} as EditorRowCallbacks, {
          get: (_, name: keyof EditorRowCallbacks) => {
            if (name === "onContentChange")
              return (id: string, content: string) => {
                calls.onContentChange(id, content);
                setBlock((shown) => ({ ...shown, content }));
              };
            if (name === "currentPages") return () => outside.pages;
            if (name === "onPropsChange")
              return (id: string, props: Block["props"]) => {
                calls.onPropsChange(id, props);
                setBlock((shown) => ({ ...shown, props }));
              };
            return calls[name];
          },
        }),
    );
    return (
      <EditorPagesProvider value={outside.pages}>
        <Body
          block={block}
          pageId={block.pageId}
          preferences={preferences}
          readOnly={outside.readOnly}
          isOnlyBlock={false}
          listNumber={1}
          callbacks={callbacks}
        />
      </EditorPagesProvider>
    );
  }

  act(() => root.render(<Row />));
  return {
    container,
    block: () => current,
    calls,
    show(change) {
      outside = { ...outside, ...change };
      act(() => rerender?.());
    },
    unmount() {
      act(() => root.unmount());
      container.remove();
    },
  };
}

/** Dispatches a key press on `target` inside act. */
export function press(target: Element | null, init: KeyboardEventInit): KeyboardEvent {
  const event = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
  act(() => {
    target?.dispatchEvent(event);
  });
  return event;
}

/** Lets pending promises settle and their state updates render. */
export async function settle(): Promise<void> {
  await act(async () => {
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
}

/** Types `address` into the body's address field and submits its form. */
export function submit_address(container: HTMLElement, address: string): void {
  const field = container.querySelector<HTMLInputElement>(".nb-media-address-input");
  if (field === null) throw new Error("no address field");
  act(() => {
    // React tracks the value through the element's own setter.
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set?.call(field, address);
    field.dispatchEvent(new Event("input", { bubbles: true }));
  });
  act(() => field.form?.requestSubmit());
}
