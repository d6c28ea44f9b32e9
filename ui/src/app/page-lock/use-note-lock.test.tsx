// @vitest-environment happy-dom
// The note lock follows what was stored: a list that could not be written takes the toggle back.
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { mount, unmount_all, until } from "../../lib/test-react";

const store = vi.hoisted(() => ({
  stored: JSON.stringify(["kept"]),
  write: vi.fn<(key: string, value: string) => Promise<null>>(),
}));

vi.mock("../../lib/commands/workspace", () => ({
  get_settings: () => Promise.resolve({ lockedPages: store.stored }),
  set_setting: (key: string, value: string) => store.write(key, value),
}));

const { useNoteLock } = await import("./use-note-lock");

const toasts: string[] = [];
function Page() {
  const lock = useNoteLock((text) => toasts.push(text));
  return (
    <button
      type="button"
      data-locked={String(lock.is_locked("p"))}
      onClick={() => lock.toggle("p")}
    >
      {String(lock.is_locked("kept"))}
    </button>
  );
}

afterEach(() => {
  unmount_all();
  toasts.length = 0;
  store.write.mockReset();
});

describe("the note lock", () => {
  it.each([
    ["locks", "false", "true", ["kept", "p"], "已锁定此页，防止误改"],
    ["unlocks", "true", "false", ["kept"], "已解锁，可以编辑了"],
  ])("%s a page once its list is stored", async (_what, before, after, written, toast) => {
    store.stored = JSON.stringify(before === "true" ? ["kept", "p"] : ["kept"]);
    store.write.mockResolvedValue(null);
    const host = mount(<Page />);
    const button = () => host.querySelector("button")!;
    await until(() => button().textContent === "true");
    expect(button().dataset.locked).toBe(before);
    act(() => button().click());
    await until(() => toasts.length > 0);
    expect(button().dataset.locked).toBe(after);
    expect(store.write).toHaveBeenCalledWith("lockedPages", JSON.stringify(written));
    expect(toasts).toEqual([toast]);
  });

  it.each([
    ["lock", "false", "无法锁定此页：磁盘已满"],
    ["unlock", "true", "无法解锁此页：磁盘已满"],
  ])("says it could not %s a page and leaves it as stored", async (_what, before, toast) => {
    store.stored = JSON.stringify(before === "true" ? ["kept", "p"] : ["kept"]);
    store.write.mockRejectedValue(new Error("磁盘已满"));
    const host = mount(<Page />);
    const button = () => host.querySelector("button")!;
    await until(() => button().textContent === "true");
    act(() => button().click());
    await until(() => toasts.length > 0);
    expect(toasts).toEqual([toast]);
    expect(button().dataset.locked).toBe(before);
    expect(button().textContent).toBe("true");
  });
});
