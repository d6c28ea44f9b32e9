// @vitest-environment happy-dom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import type { Project } from "./graph-model";
import { ScopeSelect } from "./graph-scope";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}

const projects = (count: number): Project[] =>
  Array.from({ length: count }, (_, i) => ({
    id: `p${i}`,
    title: `Project ${i}`,
    size: i % 3,
    isFolder: i === 0,
    colour: null,
  }));
const TAGS = [{ tag: "work", pageIds: ["p1", "p2"] }];

describe("graph scope list", () => {
  let container: HTMLDivElement;
  afterEach(() => container.remove());

  function show(count: number, value: string) {
    globalThis.IS_REACT_ACT_ENVIRONMENT = true;
    container = document.createElement("div");
    document.body.append(container);
    act(() =>
      createRoot(container).render(
        <ScopeSelect value={value} projects={projects(count)} tags={TAGS} onChange={() => {}} />,
      ),
    );
    const select = container.querySelector("select") as HTMLSelectElement;
    const values = () => [...select.options].map((option) => option.value);
    return { select, values };
  }

  const every = (count: number) => [
    "all",
    ...projects(count)
      .slice(1)
      .map((project) => `p:${project.id}`),
    "p:p0",
    "t:work",
  ];

  it("holds every project and tag in a short list from the start", () => {
    const { values } = show(5, "all");
    expect(values()).toEqual(every(5));
  });

  it.each([
    [
      "pointer",
      (select: HTMLSelectElement) =>
        select.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true })),
    ],
    ["focus", (select: HTMLSelectElement) => select.focus()],
  ])("makes a long list's options when it is reached by %s, keeping the choice", (_how, reach) => {
    const { select, values } = show(1000, "p:p7");
    expect(values()).toEqual(["all", "p:p7"]);
    expect(select.value).toBe("p:p7");
    act(() => reach(select));
    expect(values()).toEqual(every(1000));
    expect(select.value).toBe("p:p7");
  });
});
