import { describe, expect, it, vi } from "vitest";

let answer: unknown = null;
vi.mock("../bridge", () => ({ invoke_command: () => Promise.resolve(answer) }));
const { export_workspace_zip_dialog } = await import("./export");

describe("export_workspace_zip_dialog", () => {
  it.each([
    ["/d/w.zip", "/d/w.zip"],
    [null, null],
    [{ savedPath: "/b/w.zip" }, "/b/w.zip"],
    [{ savedPath: null }, null],
  ])("answer %j saves to %j", async (given, path) => {
    answer = given;
    expect(await export_workspace_zip_dialog("w.zip")).toEqual({ savedPath: path });
  });
});
