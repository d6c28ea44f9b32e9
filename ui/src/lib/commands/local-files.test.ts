import { afterEach, describe, expect, it, vi } from "vitest";
import { SHELL_GLOBAL_NAME } from "../shell-global";

/** Loads the wrappers afresh for a desktop page whose back end rejects with `text`. */
async function start_page(text: string) {
  vi.resetModules();
  const calls: unknown[] = [];
  const invoke = (_command: string, args: unknown) => {
    calls.push(args);
    // The shell rejects with the back end's text itself, not an Error.
    // eslint-disable-next-line @typescript-eslint/prefer-promise-reject-errors
    return Promise.reject(text);
  };
  vi.stubGlobal("window", { [SHELL_GLOBAL_NAME]: { invoke } });
  return { files: await import("./local-files"), calls };
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("save_local_markdown_file", () => {
  it("turns a refusal over a newer file into a conflict that carries the file's time", async () => {
    const { files, calls } = await start_page("Conflict: 2026-12-13T19:00:00+00:00");
    const saving = files.save_local_markdown_file("/n/a.md", null, "# A", "2026-12-13T18:00:00Z");
    await expect(saving).rejects.toBeInstanceOf(files.LocalFileConflictError);
    await expect(saving).rejects.toMatchObject({
      message: "文件已被其他程序修改",
      diskUpdatedAt: "2026-12-13T19:00:00+00:00",
    });
    expect(calls).toEqual([
      {
        filePath: "/n/a.md",
        blocks: null,
        rawMarkdown: "# A",
        expectedUpdatedAt: "2026-12-13T18:00:00Z",
      },
    ]);
  });

  it("passes other failures on unchanged", async () => {
    const { files } = await start_page("IO error: disk full");
    await expect(files.save_local_markdown_file("/n/a.md", [], null, null)).rejects.toBe(
      "IO error: disk full",
    );
  });
});
