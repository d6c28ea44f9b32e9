// @vitest-environment happy-dom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { PasswordForm } from "./password-form";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}

afterEach(() => document.body.replaceChildren());

async function render(onSubmit: (password: string) => Promise<string | null>) {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  const root = document.createElement("div");
  document.body.append(root);
  await act(async () => {
    createRoot(root).render(
      <PasswordForm
        label="启动密码"
        placeholder="启动密码"
        busyLabel="验证中…"
        onSubmit={onSubmit}
        layout="column"
      />,
    );
    await Promise.resolve();
  });
  const input = root.querySelector<HTMLInputElement>('input[aria-label="启动密码"]')!;
  const button = () => root.querySelector<HTMLButtonElement>("button:not(.nb-pw-toggle)")!;
  const type = async (value: string) => {
    await act(async () => {
      // React tracks the value through the prototype's setter, so it is set the way typing sets it.
      Reflect.set(HTMLInputElement.prototype, "value", value, input);
      input.dispatchEvent(new Event("input", { bubbles: true }));
      await Promise.resolve();
    });
  };
  const settle = async (answer: () => void) => {
    await act(async () => {
      answer();
      await Promise.resolve();
      await Promise.resolve();
    });
  };
  const alert = () => root.querySelector('[role="alert"]')?.textContent ?? null;
  return { root, input, button, type, settle, alert };
}

describe("PasswordForm", () => {
  it("sends nothing while the field is empty", async () => {
    const onSubmit = vi.fn(() => Promise.resolve(null));
    const { input, button } = await render(onSubmit);
    expect(button().disabled).toBe(true);
    await act(async () => {
      input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
      await Promise.resolve();
    });
    expect(onSubmit).not.toHaveBeenCalled();
  });

  // An answered error empties the field and gives it the focus again; a failure keeps the password.
  it.each([
    ["an answered error", (done: Answer) => done.resolve("密码不对"), "密码不对", ""],
    ["a failure", (done: Answer) => done.reject(new Error("读取失败")), "读取失败", "secret"],
  ])("is busy while checking, then shows %s", async (_name, finish, shown, kept) => {
    const done: Answer = { resolve: () => {}, reject: () => {} };
    const onSubmit = vi.fn(
      () =>
        new Promise<string | null>((resolve, reject) => {
          done.resolve = resolve;
          done.reject = reject;
        }),
    );
    const { input, button, type, settle, alert } = await render(onSubmit);
    await type("secret");
    await act(async () => {
      button().click();
      await Promise.resolve();
    });
    expect(onSubmit).toHaveBeenCalledWith("secret");
    expect([button().textContent, button().disabled]).toEqual(["验证中…", true]);
    await settle(() => finish(done));
    expect(alert()).toContain(shown);
    expect(input.value).toBe(kept);
    expect([button().textContent, button().disabled]).toEqual(["解锁", kept === ""]);
    if (kept === "") expect(document.activeElement).toBe(input);
  });

  it("stays busy once the password is taken", async () => {
    const { button, type, settle, alert } = await render(() => Promise.resolve(null));
    await type("secret");
    await settle(() => button().click());
    expect([button().textContent, button().disabled, alert()]).toEqual(["验证中…", true, null]);
  });
});

interface Answer {
  resolve: (text: string | null) => void;
  reject: (failure: unknown) => void;
}
