// @vitest-environment happy-dom
import { act } from "react";
import { afterEach, expect, it, vi } from "vitest";
import { SHELL_GLOBAL_NAME, type FolderListing, type ShellDialog } from "../../lib/shell-global";
import { mount, unmount_all, until } from "../../lib/test-react";

afterEach(() => {
  unmount_all();
  vi.unstubAllGlobals();
});

const DIALOG: ShellDialog = {
  id: "d1",
  kind: "folder",
  title: "打开文件夹",
  startFolder: "/home/me",
  defaultName: null,
  filters: [],
};

const listing = (path: string, folders: string[]): FolderListing => ({
  path,
  parent: "/",
  folders,
  files: [],
});

it("stays on the folder the user went to when the start folder's listing answers last", async () => {
  // The start folder's listing waits until let go; any other answers at once.
  let release = () => {};
  const held = new Promise<void>((resolve) => (release = resolve));
  const asked: string[] = [];
  const dialogs = {
    open: () => Promise.resolve([DIALOG]),
    answer: () => Promise.resolve(),
    list: async (_id: string, path: string) => {
      asked.push(path);
      if (path === DIALOG.startFolder) await held;
      return path === DIALOG.startFolder ? listing(path, ["旧"]) : listing(path, ["项目笔记"]);
    },
  };
  vi.resetModules();
  vi.stubGlobal(SHELL_GLOBAL_NAME, {
    label: "main",
    invoke: () => Promise.reject(new Error("no back end")),
    listen: () => () => {},
    dialogs,
  });
  const { PageFileChooser } = await import("./file-chooser");
  mount(<PageFileChooser />);
  await until(() => document.querySelector(".nb-chooser") !== null);

  const field = document.querySelector<HTMLInputElement>('[aria-label="文件夹路径"]')!;
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(field, "/srv");
    field.dispatchEvent(new Event("input", { bubbles: true }));
  });
  act(() => field.form!.requestSubmit());
  const entries = () =>
    [...document.querySelectorAll(".nb-chooser-entry")].map((entry) => entry.textContent);
  await until(() => entries().length > 0);
  act(() => release());
  await until(() => asked.length === 2);
  await act(() => held.then(() => new Promise((resolve) => setTimeout(resolve, 20))));

  expect(asked).toEqual(["/home/me", "/srv"]);
  expect(field.value).toBe("/srv");
  expect(entries()).toEqual(["项目笔记/"]);
});
