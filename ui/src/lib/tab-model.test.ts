import { describe, expect, it } from "vitest";
import {
  close_other_tabs,
  close_tabs,
  close_tabs_right,
  cycle_tab,
  drop_file_tabs,
  drop_missing_pages,
  initial_tabs,
  move_tab,
  open_tab,
  rename_file_tabs,
  show_in_active,
  tabs_from_setting,
  tabs_to_setting,
  type TabRef,
  type TabState,
} from "./tab-model";

const page = (id: string): TabRef => ({ kind: "page", id });
const ids = (state: TabState) =>
  state.tabs.map((tab) => (tab.ref?.kind === "page" ? tab.ref.id : "·"));
const activeId = (state: TabState) => {
  const ref = state.tabs.find((tab) => tab.key === state.active)?.ref;
  return ref?.kind === "page" ? ref.id : "·";
};

describe("tab model", () => {
  const three = () => initial_tabs([page("a"), page("b"), page("c")], 1);

  it("opens a new tab right of the active one", () => {
    const state = open_tab(three(), page("n"));
    expect(ids(state)).toEqual(["a", "b", "n", "c"]);
    expect(activeId(state)).toBe("n");
  });

  it("shows navigation in the active tab", () => {
    expect(ids(show_in_active(three(), page("x")))).toEqual(["a", "x", "c"]);
  });

  it.each([
    ["the active tab hands over to its right", ["tab-2"], ["a", "c"], "c"],
    ["the last tab hands over to its left", ["tab-3", "tab-2"], ["a"], "a"],
    ["another tab keeps the active one", ["tab-1"], ["b", "c"], "b"],
    ["every tab leaves one empty tab", ["tab-1", "tab-2", "tab-3"], ["·"], "·"],
  ])("closing: %s", (_name, keys, remaining, active) => {
    const state = close_tabs(three(), keys);
    expect(ids(state)).toEqual(remaining);
    expect(activeId(state)).toBe(active);
  });

  it("closes the others and the ones to the right", () => {
    expect(ids(close_other_tabs(three(), "tab-3"))).toEqual(["c"]);
    expect(ids(close_tabs_right(three(), "tab-1"))).toEqual(["a"]);
    expect(ids(close_tabs_right(three(), "tab-3"))).toEqual(["a", "b", "c"]);
  });

  it.each([
    [1, "c"],
    [2, "a"],
    [-1, "a"],
    [-2, "c"],
  ])("cycles by %i", (step, expected) => {
    expect(activeId(cycle_tab(three(), step))).toBe(expected);
  });

  it("moves a tab onto another's place", () => {
    expect(ids(move_tab(three(), "tab-1", "tab-3"))).toEqual(["b", "c", "a"]);
    expect(ids(move_tab(three(), "tab-3", "tab-1"))).toEqual(["c", "a", "b"]);
  });

  it("drops tabs of pages that are gone", () => {
    expect(ids(drop_missing_pages(three(), new Set(["a", "c"])))).toEqual(["a", "c"]);
  });

  it("round-trips through the setting and skips unreadable entries", () => {
    const state = open_tab(three(), { kind: "file", path: "/x.md" });
    const restored = tabs_from_setting(tabs_to_setting(state));
    expect(restored?.tabs.map((tab) => tab.ref)).toEqual(state.tabs.map((tab) => tab.ref));
    expect(restored?.tabs[2]?.key).toBe(restored?.active);
    expect(
      ids(tabs_from_setting('{"tabs":[{"kind":"page"},{"kind":"page","id":"q"}],"active":0}')!),
    ).toEqual(["q"]);
    expect(tabs_from_setting("{oops")).toBeNull();
  });

  it("lets file tabs follow a renamed folder and closes those of a removed one", () => {
    const file = (path: string): TabRef => ({ kind: "file", path });
    const refs = [file("/n/Old/a.md"), page("p"), file("/n/old"), file("/n/older.md")];
    const state = initial_tabs(refs, 0);
    expect(rename_file_tabs(state, "/n/old", "/n/New").tabs.map((tab) => tab.ref)).toEqual([
      file("/n/New/a.md"),
      page("p"),
      file("/n/New"),
      file("/n/older.md"),
    ]);
    expect(rename_file_tabs(state, "/x", "/y")).toBe(state);
    const dropped = drop_file_tabs(state, "/N/OLD/");
    expect(dropped.tabs.map((tab) => tab.ref)).toEqual([page("p"), file("/n/older.md")]);
    expect(dropped.active).toBe("tab-2");
  });
});
