// @vitest-environment happy-dom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { SHELL_GLOBAL_NAME } from "../../lib/shell-global";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}

const MARKUP = '<img src=x onerror="window.__hacked=1">';

async function render_palette(kbEnabled: boolean, query: string) {
  vi.resetModules();
  const invoke = (command: string) => {
    if (command === "kb_search") {
      return Promise.resolve({
        elapsedMs: 3,
        hits: [
          {
            eventId: "e1",
            matchKind: "direct",
            sourceKind: "workspace_page",
            refId: "p1",
            blockId: null,
            icon: "📄",
            title: `Title ${MARKUP}`,
            rootName: "",
            headingPath: "<h1>path</h1>",
            snippet: `snippet ${MARKUP}`,
            lineStart: 4,
            sharedEntities: ["<b>entity</b>"],
          },
        ],
      });
    }
    return Promise.resolve([
      {
        pageId: "p2",
        pageTitle: "Search",
        pageIcon: "📄",
        pageType: "doc",
        blockId: "b1",
        snippet: `found ${MARKUP}`,
        updatedAt: new Date().toISOString(),
      },
    ]);
  };
  vi.stubGlobal(SHELL_GLOBAL_NAME, { label: "main", invoke });
  const { CommandPalette } = await import("./command-palette");
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  const root = document.createElement("div");
  document.body.append(root);
  await act(async () => {
    createRoot(root).render(
      <CommandPalette
        actions={[]}
        kbEnabled={kbEnabled}
        kbLiteral={false}
        onKbLiteral={() => {}}
        onOpenPage={() => {}}
        onClose={() => {}}
      />,
    );
    await Promise.resolve();
  });
  const input = root.querySelector<HTMLInputElement>(".nb-cmd-input");
  await act(async () => {
    // React tracks the value through the prototype's setter, so it is set the way typing sets it.
    Reflect.set(HTMLInputElement.prototype, "value", query, input);
    input?.dispatchEvent(new Event("input", { bubbles: true }));
    await new Promise((resolve) => setTimeout(resolve, 150));
  });
  return root;
}

afterEach(() => {
  vi.unstubAllGlobals();
  document.body.replaceChildren();
});

describe("CommandPalette", () => {
  it("shows knowledge titles, paths, snippets and entities as text", async () => {
    const root = await render_palette(true, "anything");
    const list = root.querySelector(".nb-cmd-list");
    expect(list?.textContent).toContain(`第 4 行 · snippet ${MARKUP}`);
    expect(list?.textContent).toContain(`Title ${MARKUP}`);
    expect(list?.textContent).toContain("关联：<b>entity</b>");
    expect(list?.querySelector("img, b, h1")).toBeNull();
  });

  it("shows workspace snippets as text with the matches marked", async () => {
    const root = await render_palette(false, "found");
    const snippet = root.querySelector(".nb-cmd-snippet");
    expect(snippet?.textContent).toBe(`found ${MARKUP}`);
    expect(snippet?.querySelector("mark")?.textContent).toBe("found");
    expect(snippet?.querySelector("img")).toBeNull();
  });
});
