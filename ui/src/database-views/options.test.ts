import { describe, expect, it } from "vitest";
import { column, row, STATUS_OPTIONS } from "./fixtures.test-util";
import {
  column_options,
  new_option_color,
  normalize_color,
  option_reference,
  panel_id,
  resolve_option,
  resolve_options,
} from "./options";

const OPTIONS = [
  { id: "a1", label: "Alpha", color: "red" },
  { id: "Beta", label: "b2", color: "blue" },
  { id: "c3", label: "Gamma", color: "green" },
];

describe("option references", () => {
  it.each([
    ["a1", "a1"],
    [" Alpha ", "a1"],
    ["alpha", "a1"],
    ["BETA", "Beta"],
    ["", null],
    [null, null],
    [42, null],
  ])("%j names %j", (value, id) => {
    expect(resolve_option(OPTIONS, value, false)?.id ?? null).toBe(id);
  });

  it("prefers an exact match over one that ignores case", () => {
    const options = [
      { id: "x", label: "done", color: "gray" },
      { id: "y", label: "Done", color: "gray" },
    ];
    expect(resolve_option(options, "Done", false)?.id).toBe("y");
  });

  it("lets unknown text stand for itself in gray only where allowed", () => {
    expect(resolve_option(OPTIONS, "Other", true)).toEqual({
      id: "Other",
      label: "Other",
      color: "gray",
    });
    expect(resolve_option(OPTIONS, "Other", false)).toBeNull();
  });

  it.each([
    [
      ["a1", "Gamma", "alpha"],
      ["a1", "c3"],
    ],
    ["a1, ,Gamma", ["a1", "c3"]],
    [[{ nested: true }], []],
    [null, []],
  ])("reads the multi-select value %j", (value, ids) => {
    expect(resolve_options(OPTIONS, value, false).map((o) => o.id)).toEqual(ids);
  });

  it("reads options that are not a list of options as none", () => {
    expect(column_options({ options: "oops" as never })).toEqual([]);
    expect(column_options({ options: [{ id: "a" }, OPTIONS[0]] as never })).toEqual([OPTIONS[0]]);
  });
});

describe("the form an option is written in", () => {
  const status = column("status", STATUS_OPTIONS);
  const done = STATUS_OPTIONS[2]!;
  it.each([
    ["labels stay labels", [row({}), row({ status: "进行中" })], "已完成"],
    ["ids stay ids", [row({ status: "status_doing" })], "status_done"],
    ["an empty column gets ids", [row({}), row({ status: "" })], "status_done"],
    ["unknown text does not decide", [row({ status: "?" }), row({ status: "待开始" })], "已完成"],
    ["a list's first item decides", [row({ status: ["待开始"] })], "已完成"],
  ])("%s", (_name, rows, written) => {
    expect(option_reference(status, rows, done)).toBe(written);
  });
});

describe("colours", () => {
  it.each([
    [" Blue ", "blue"],
    ["yellow", "amber"],
    ["gold", "amber"],
    ["slate", "gray"],
    ["violet", "purple"],
    ["mint", "teal"],
    ["crimson", "red"],
    ["sky", "blue"],
    ["#ff0000", "gray"],
    [undefined, "gray"],
  ])("%j becomes %s", (stored, key) => {
    expect(normalize_color(stored)).toBe(key);
  });

  it("cycles new options from blue", () => {
    expect([0, 1, 10, 11].map(new_option_color)).toEqual(["blue", "green", "gray", "blue"]);
  });
});

it("makes panel ids of prefix, time and five random characters", () => {
  expect(panel_id("flt", 36 ** 3, () => 0.5)).toBe("flt_1000_iiiii");
  expect(panel_id("tag")).toMatch(/^tag_[0-9a-z]+_[0-9a-z]{5}$/);
});
