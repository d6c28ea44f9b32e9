// @vitest-environment happy-dom
import { act, useState } from "react";
import { afterEach, expect, it } from "vitest";
import { test_page } from "../lib/test-page";
import { mount, unmount_all, until } from "../lib/test-react";
import type { Page } from "../lib/types";
import { PageHeader } from "./page-header";

afterEach(unmount_all);

/** Types into the title as the browser does: the value changes, then an input event. */
function type_title(field: HTMLTextAreaElement, value: string) {
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!.call(
      field,
      value,
    );
    field.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

/**
 * A header over a back end that stores titles in the order they arrive and holds its first
 * answer until `release`; the window puts each answer's page into what it shows, as the page
 * session does.
 */
function render_header() {
  const stored: string[] = [];
  let answered = 0;
  let release = () => {};
  const first_held = new Promise<void>((resolve) => (release = resolve));
  const backend = async (title: string): Promise<Page> => {
    stored.push(title);
    if (stored.length === 1) await first_held;
    answered += 1;
    return test_page("p1", { title });
  };
  function Window() {
    const [page, setPage] = useState(test_page("p1", { title: "无标题" }));
    return (
      <PageHeader
        page={page}
        containerClass=""
        focusTitle={null}
        onPatch={async (_id, patch) => {
          const next = await backend(patch.title ?? "");
          setPage(next);
          return next;
        }}
        onNewChild={() => {}}
        registerFlush={() => {}}
      />
    );
  }
  const host = mount(<Window />);
  const field = host.querySelector<HTMLTextAreaElement>(".nb-page-title")!;
  act(() => field.focus());
  return { field, stored, answered: () => answered, release: () => act(() => release()) };
}

it("keeps the whole title when the save of a part of it is answered last", async () => {
  const { field, stored, answered, release } = render_header();
  // A pause in typing lets the save timer send the part typed so far.
  type_title(field, "Grocer");
  await until(() => stored.length === 1);
  type_title(field, "Groceries");
  act(() => field.blur());
  release();
  await until(() => answered() === 2);
  await act(() => new Promise((resolve) => setTimeout(resolve, 20)));

  expect(stored).toEqual(["Grocer", "Groceries"]);
  expect(field.value).toBe("Groceries");
});

it("shows the typed title while its timed save is still on its way", async () => {
  const { field, stored, answered, release } = render_header();
  type_title(field, "Groceries");
  await until(() => stored.length === 1);
  // Leaving the field (Enter into the body) before the timed save has been answered.
  act(() => field.blur());
  await act(() => new Promise((resolve) => setTimeout(resolve, 20)));
  expect(field.value).toBe("Groceries");
  release();
  await until(() => answered() === 1);
  await act(() => new Promise((resolve) => setTimeout(resolve, 20)));
  expect(field.value).toBe("Groceries");
  expect(stored).toEqual(["Groceries"]);
});
