// @vitest-environment happy-dom
import { act, useState, type ReactElement } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import { lazy_part } from "./lazy-part";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}

let root: Root | null = null;
const container = () => document.body;

afterEach(() => {
  act(() => root?.unmount());
  root = null;
  document.body.innerHTML = "";
});

/** A part that counts its mounts and keeps a state of its own. */
function counting_part() {
  const seen = { mounts: 0 };
  function Counter({ label }: { label: string }) {
    const [mount] = useState(() => ++seen.mounts);
    return (
      <p>
        {label} {mount}
      </p>
    );
  }
  return { seen, Counter };
}

function render(element: ReactElement) {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  root ??= createRoot(container());
  act(() => root?.render(element));
}

describe("lazy_part", () => {
  it("shows a preloaded part in the commit that first renders it", async () => {
    const { Counter } = counting_part();
    const Part = lazy_part(() => Promise.resolve(Counter));
    Part.preload();
    await act(() => Promise.resolve());
    render(<Part label="shown" />);
    expect(container().textContent).toBe("shown 1");
  });

  it("keeps a part it had to wait for when it renders again after the code arrived", async () => {
    const { seen, Counter } = counting_part();
    let arrive: (part: typeof Counter) => void = () => undefined;
    const Part = lazy_part(() => new Promise<typeof Counter>((resolve) => (arrive = resolve)));
    render(<Part label="first" />);
    expect(container().textContent).toBe("");
    arrive(Counter);
    await act(() => Promise.resolve());
    expect(container().textContent).toBe("first 1");
    render(<Part label="again" />);
    expect(container().textContent).toBe("again 1");
    expect(seen.mounts).toBe(1);
  });
});
