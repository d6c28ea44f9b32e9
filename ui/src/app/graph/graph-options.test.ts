// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { DEFAULT_OPTIONS } from "./graph-model";
import { read_graph_options } from "./graph-options";

describe("stored options", () => {
  it.each([
    ["nothing stored", null, DEFAULT_OPTIONS],
    ["not JSON", "{broken", DEFAULT_OPTIONS],
    ["a list", "[1,2]", DEFAULT_OPTIONS],
    [
      "wrong types fall back one by one",
      '{"showParent":"no","localOnly":true,"scope":7}',
      { ...DEFAULT_OPTIONS, localOnly: true },
    ],
  ])("%s", (_name, stored, expected) => {
    if (stored === null) localStorage.removeItem("quirlo.graph.options");
    else localStorage.setItem("quirlo.graph.options", stored);
    expect(read_graph_options()).toEqual(expected);
  });
});
