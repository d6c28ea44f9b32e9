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

// The chooser over a page whose back end has these dialogs and answers nothing else.
async function mount_chooser(dialogs: object) {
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
}

// Types into a field as a user would, so React sees the change.
function type_into(selector: string, value: string): HTMLInputElement {
  const field = document.querySelector<HTMLInputElement>(selector)!;
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(field, value);
    field.dispatchEvent(new Event("input", { bubbles: true }));
  });
  return field;
}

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
  await mount_chooser(dialogs);

  const field = type_into('[aria-label="文件夹路径"]', "/srv");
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

it("chooses nothing while the folder it went to is still being listed", async () => {
  // The listing of "/srv" waits until let go; the start folder answers at once.
  let release = () => {};
  const held = new Promise<void>((resolve) => (release = resolve));
  const answers: (string | null)[] = [];
  const dialogs = {
    open: () =>
      Promise.resolve([{ ...DIALOG, kind: "save" as const, title: "新建 Markdown 文件" }]),
    answer: (_id: string, path: string | null) => {
      answers.push(path);
      return Promise.resolve();
    },
    list: async (_id: string, path: string) => {
      if (path === "/srv") await held;
      return listing(path, []);
    },
  };
  await mount_chooser(dialogs);
  const save = () =>
    [...document.querySelectorAll<HTMLButtonElement>(".nb-chooser-actions button")].find(
      (button) => button.textContent === "保存",
    )!;
  type_into(".nb-chooser-name input", "晨间记录.md");
  await until(() => !save().disabled);

  act(() => type_into('[aria-label="文件夹路径"]', "/srv").form!.requestSubmit());
  expect(save().disabled).toBe(true);
  act(() => release());
  await until(() => !save().disabled);
  act(() => save().click());
  await until(() => answers.length === 1);
  expect(answers).toEqual(["/srv/晨间记录.md"]);
});
