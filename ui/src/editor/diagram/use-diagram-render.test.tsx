// @vitest-environment happy-dom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { DiagramTheme } from "./mermaid-renderer";
import { useDiagramRender, type DiagramRender, type DiagramRenderer } from "./use-diagram-render";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}

interface Request {
  source: string;
  theme: DiagramTheme;
  resolve: (svg: string) => void;
  reject: (error: unknown) => void;
}

/** A renderer that answers when the test says so, in any order. */
function fake_renderer() {
  const requests: Request[] = [];
  const renderer: DiagramRenderer = {
    render: (source, theme) =>
      new Promise((resolve, reject) => requests.push({ source, theme, resolve, reject })),
  };
  return { renderer, requests };
}

let root: Root;
let container: HTMLElement;

function Probe(props: { source: string; theme: DiagramTheme; renderer: DiagramRenderer }) {
  return JSON.stringify(useDiagramRender(props.source, props.theme, props.renderer));
}

/** What the hook answered at the last render. */
function latest(): DiagramRender {
  return JSON.parse(container.textContent ?? "") as DiagramRender;
}

function wait(ms: number) {
  act(() => {
    vi.advanceTimersByTime(ms);
  });
}

function show(source: string, renderer: DiagramRenderer, theme: DiagramTheme = "light") {
  act(() => root.render(<Probe source={source} theme={theme} renderer={renderer} />));
}

async function answer(request: Request | undefined, svg: string) {
  await act(async () => {
    request?.resolve(svg);
    await Promise.resolve();
  });
}

beforeEach(() => {
  vi.useFakeTimers();
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  container = document.createElement("div");
  root = createRoot(container);
});

afterEach(() => {
  act(() => root.unmount());
  vi.useRealTimers();
});

describe("useDiagramRender", () => {
  it("starts 60 ms after the last change and renders only the newest source", async () => {
    const { renderer, requests } = fake_renderer();
    show("graph A", renderer);
    wait(40);
    show("graph AB", renderer);
    wait(59);
    expect(requests).toHaveLength(0);
    wait(1);
    expect(requests.map((request) => request.source)).toEqual(["graph AB"]);
    await answer(requests[0], '<svg viewBox="0 0 200 100"></svg>');
    expect(latest()).toEqual({
      drawing: {
        svg: '<svg width="200" height="100" viewBox="0 0 200 100"></svg>',
        width: 200,
        height: 100,
      },
      error: null,
    });
  });

  it("drops the answer of a request overtaken by a newer change", async () => {
    const { renderer, requests } = fake_renderer();
    show("graph old", renderer);
    wait(60);
    show("graph new", renderer, "dark");
    wait(60);
    await answer(requests[1], '<svg width="10" height="20"></svg>');
    await answer(requests[0], '<svg width="99" height="99"></svg>');
    expect(requests[1]?.theme).toBe("dark");
    expect(latest().drawing?.width).toBe(10);
  });

  it("keeps the last good drawing under an error, and clears the error on success", async () => {
    const { renderer, requests } = fake_renderer();
    show("graph good", renderer);
    wait(60);
    await answer(requests[0], '<svg width="30" height="40"></svg>');
    show("graph bad", renderer);
    wait(60);
    await act(async () => {
      requests[1]?.reject(new Error("Parse error on line 1:\nx\n^\nmore"));
      await Promise.resolve();
    });
    expect(latest().error).toBe("Parse error on line 1:\nx\n^");
    expect(latest().drawing?.width).toBe(30);
    show("graph fixed", renderer);
    wait(60);
    await answer(requests[2], '<svg width="50" height="40"></svg>');
    expect(latest()).toMatchObject({ error: null, drawing: { width: 50 } });
  });

  it("shows nothing for a blank source and asks for no drawing", async () => {
    const { renderer, requests } = fake_renderer();
    show("graph A", renderer);
    wait(60);
    await answer(requests[0], "<svg></svg>");
    show("  \n ", renderer);
    wait(200);
    expect(latest()).toEqual({ drawing: null, error: null });
    expect(requests).toHaveLength(1);
  });
});
