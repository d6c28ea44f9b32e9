// @vitest-environment happy-dom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { SHELL_GLOBAL_NAME } from "../../lib/shell-global";

// vi.waitFor gives up after one second by default: too short a guard on a busy machine.
const SETTLED = { timeout: 60_000 };

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}

afterEach(() => {
  vi.unstubAllGlobals();
  document.body.replaceChildren();
});

async function open_panel(invoke: ((command: string, args: unknown) => Promise<unknown>) | null) {
  vi.resetModules();
  if (invoke !== null) vi.stubGlobal(SHELL_GLOBAL_NAME, { label: "main", invoke });
  const { AssistantPanel } = await import("./assistant-panel");
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  const editable = document.createElement("div");
  editable.innerHTML = "第一段。<br>要处理的文字";
  const range = document.createRange();
  range.selectNodeContents(editable.lastChild as Node);
  const container = document.createElement("div");
  document.body.append(editable, container);
  const onClose = vi.fn();
  act(() => {
    createRoot(container).render(
      <AssistantPanel editable={editable} range={range} onClose={onClose} />,
    );
  });
  const click = async (label: string) => {
    const button = [...container.querySelectorAll("button")].find(
      (item) => item.textContent === label,
    );
    if (button === undefined) throw new Error(label);
    await act(() => {
      button.click();
      return Promise.resolve();
    });
  };
  return { container, click, onClose };
}

describe("AssistantPanel", () => {
  it("sends the action's prompt and offers the answer with the action's mode first", async () => {
    const invoke = vi.fn(() => Promise.resolve("Polished"));
    const { container, click } = await open_panel(invoke);
    await click("润色改写");
    expect(invoke).toHaveBeenCalledWith("ai_complete", {
      system: expect.stringContaining("你是一位中文写作助手") as unknown,
      prompt: "把下面这段话改得更通顺、简洁，意思不变：\n\n要处理的文字",
    });
    await vi.waitFor(
      () => expect(container.querySelector(".nb-ai-result")?.textContent).toBe("Polished"),
      SETTLED,
    );
    const labels = [...container.querySelectorAll("button")].map((item) => item.textContent);
    expect(labels).toEqual(["替换选中文字", "插入到后面", "复制结果", "重新生成", "关闭"]);
    await click("重新生成");
    expect(invoke).toHaveBeenCalledTimes(2);
  });

  it("shows the failure in the panel", async () => {
    const { container, click } = await open_panel(() =>
      Promise.reject(new Error("IO error: 超时")),
    );
    await click("续写");
    await vi.waitFor(
      () => expect(container.querySelector(".nb-ai-error")?.textContent).toBe("超时"),
      SETTLED,
    );
  });

  it("outside the desktop shell it says the assistant needs the desktop version", async () => {
    const { container, click } = await open_panel(null);
    await click("总结要点");
    await vi.waitFor(
      () =>
        expect(container.querySelector(".nb-ai-error")?.textContent).toBe(
          "AI 写作助手只在桌面版里可用",
        ),
      SETTLED,
    );
  });

  it("closes on Escape and on a mouse-down outside", async () => {
    const { onClose } = await open_panel(null);
    act(() => {
      document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
      document.body.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    });
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});
