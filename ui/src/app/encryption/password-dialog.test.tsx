// @vitest-environment happy-dom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { PasswordDialog, password_problem, type PasswordSubmission } from "./password-dialog";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}

describe("password_problem", () => {
  const fine = { current: "old", password: "secret", confirmation: "secret", hint: "" };
  it.each([
    ["six characters", fine, true, null],
    [
      "a missing current password first",
      { ...fine, current: "", password: "x" },
      true,
      "请输入当前密码",
    ],
    ["no current password asked", { ...fine, current: "" }, false, null],
    ["five characters", { ...fine, password: "abcde", confirmation: "x" }, false, "密码至少 6 位"],
    [
      "six characters outside the basic plane",
      { ...fine, password: "🙂🙂🙂🙂🙂🙂", confirmation: "🙂🙂🙂🙂🙂🙂" },
      false,
      null,
    ],
    [
      "a different confirmation",
      { ...fine, confirmation: "secreT", hint: "secret" },
      false,
      "两次输入的密码不一样",
    ],
    [
      "a hint holding the password",
      { ...fine, hint: "my secret!" },
      false,
      "密码提示里不能直接写出密码",
    ],
    ["an unrelated hint", { ...fine, hint: "the cat" }, false, null],
  ])("%s", (_name, inputs, requireCurrent, expected) => {
    expect(password_problem(inputs, requireCurrent)).toBe(expected);
  });
});

afterEach(() => document.body.replaceChildren());

async function render(onSubmit: (submission: PasswordSubmission) => Promise<string | null>) {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  const root = document.createElement("div");
  document.body.append(root);
  await act(async () => {
    createRoot(root).render(
      <PasswordDialog
        title="修改此页密码"
        description="text"
        confirmLabel="修改密码"
        showHint
        requireCurrent
        onSubmit={onSubmit}
        onClose={() => {}}
      />,
    );
    await Promise.resolve();
  });
  const type = async (label: string, value: string) => {
    const input = root.querySelector<HTMLInputElement>(`input[aria-label="${label}"]`);
    await act(async () => {
      // React tracks the value through the prototype's setter, so it is set the way typing sets it.
      Reflect.set(HTMLInputElement.prototype, "value", value, input);
      input?.dispatchEvent(new Event("input", { bubbles: true }));
      await Promise.resolve();
    });
    return input;
  };
  const buttons = () => [...root.querySelectorAll("button:not(.nb-pw-toggle)")];
  return { root, type, buttons };
}

describe("PasswordDialog", () => {
  it("shows the first problem and sends nothing", async () => {
    const onSubmit = vi.fn(() => Promise.resolve(null));
    const { root, type, buttons } = await render(onSubmit);
    await type("新密码", "abc");
    await act(async () => {
      (buttons()[1] as HTMLButtonElement).click();
      await Promise.resolve();
    });
    expect(root.querySelector('[role="alert"]')?.textContent).toBe("请输入当前密码");
    expect(onSubmit).not.toHaveBeenCalled();
  });

  it("submits on Enter, stays busy while working and shows the answer's error", async () => {
    let answer: (text: string | null) => void = () => {};
    const onSubmit = vi.fn(() => new Promise<string | null>((resolve) => (answer = resolve)));
    const { root, type, buttons } = await render(onSubmit);
    await type("当前密码", "old password");
    await type("新密码", "new secret");
    await type("确认新密码", "new secret");
    const hint = await type("密码提示", "  a pet  ");
    await act(async () => {
      hint?.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
      await Promise.resolve();
    });
    expect(onSubmit).toHaveBeenCalledWith({
      password: "new secret",
      hint: "a pet",
      current: "old password",
    });
    expect(
      buttons().map((button) => [button.textContent, button.hasAttribute("disabled")]),
    ).toEqual([
      ["取消", true],
      ["处理中…", true],
    ]);
    await act(async () => {
      answer("当前密码不对");
      await Promise.resolve();
    });
    expect(root.querySelector('[role="alert"]')?.textContent).toBe("当前密码不对");
    expect(buttons().every((button) => !button.hasAttribute("disabled"))).toBe(true);
  });
});
