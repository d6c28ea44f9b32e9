import { beforeEach, describe, expect, it, vi } from "vitest";

const calls: string[] = [];
let desktop = true;
// Whether an export's file reaches the user as a download (a browser tab).
let downloads = false;
vi.mock("../../lib/bridge", async (original) => ({
  ...(await original<typeof import("../../lib/bridge")>()),
  is_desktop_shell: () => desktop,
  downloaded_name: (path: string) => (downloads ? path.slice(path.lastIndexOf("/") + 1) : null),
}));
vi.mock("../../lib/commands/export", () => ({
  save_export_images: (filename: string, parts: string[]) => {
    calls.push(`save ${filename} ${parts.length}`);
    return Promise.resolve(saved);
  },
}));
vi.mock("./png-exporter", () => ({
  render_png_slices: (html: string) => {
    calls.push(`paint ${html}`);
    return Promise.resolve(slices);
  },
}));
vi.mock("./print-html", () => ({
  print_html: (html: string, title: string) => {
    calls.push(`print ${html} ${title}`);
    return printing;
  },
}));

const { run_export, local_export_name } = await import("./use-page-export");

let saved: string | null = "/out/页.png";
let slices = ["a", "b", "c"];
let printing: Promise<void> = Promise.resolve();

function source(written: string | null | Error) {
  return {
    html: () => {
      calls.push("html");
      return Promise.resolve({ filename: "页", html: "<p>x</p>" });
    },
    file: (format: string) => {
      calls.push(`file ${format}`);
      return written instanceof Error ? Promise.reject(written) : Promise.resolve(written);
    },
  };
}

async function run(format: Parameters<typeof run_export>[0], written: string | null | Error) {
  const toasts: string[] = [];
  const flush = () => {
    calls.push("flush");
    return Promise.resolve();
  };
  await run_export(format, source(written), flush, (text) => toasts.push(text));
  return toasts;
}

beforeEach(() => {
  calls.length = 0;
  desktop = true;
  saved = "/out/页.png";
  slices = ["a", "b", "c"];
  printing = Promise.resolve();
});

describe("run_export", () => {
  it("writes pending saves first and toasts the written path", async () => {
    expect(await run("docx", "/out/页.docx")).toEqual(["已导出：/out/页.docx"]);
    expect(calls).toEqual(["flush", "file docx"]);
  });

  it("names only the file of a download, not the private folder it was written to", async () => {
    downloads = true;
    expect(await run("docx", "/tmp/quirlo-downloads/1/页.docx")).toEqual(["已下载：页.docx"]);
    downloads = false;
  });

  it("says nothing when the save dialog was cancelled", async () => {
    expect(await run("epub", null)).toEqual([]);
  });

  it("shows a failure without the back end's prefix", async () => {
    expect(await run("latex", new Error("Validation error: 不支持的导出格式：x"))).toEqual([
      "导出失败：不支持的导出格式：x",
    ]);
  });

  it("prints the rendered page under its file name", async () => {
    expect(await run("pdf", null)).toEqual([]);
    expect(calls).toEqual(["flush", "html", "print <p>x</p> 页"]);
    printing = Promise.reject(new Error("无法打开打印"));
    expect(await run("pdf", null)).toEqual(["导出失败：无法打开打印"]);
  });

  it.each([
    [["a", "b", "c"], "已导出 3 张图片：/out/页.png"],
    [["a"], "已导出：/out/页.png"],
  ])("paints %j and saves the images", async (painted, toast) => {
    slices = painted;
    expect(await run("png", null)).toEqual(["正在生成图片…", toast]);
    expect(calls).toEqual(["flush", "html", "paint <p>x</p>", `save 页 ${painted.length}`]);
  });

  it("images need the desktop client; a cancelled save is silent", async () => {
    desktop = false;
    expect(await run("png", null)).toEqual(["导出失败：导出图片仅支持桌面客户端"]);
    desktop = true;
    saved = null;
    expect(await run("png", null)).toEqual(["正在生成图片…"]);
  });
});

describe("local_export_name", () => {
  it.each([
    [{ title: "周报", fileName: "w.md" }, "周报"],
    [{ title: " ", fileName: "w.md" }, "w.md"],
    [{ title: "", fileName: "" }, "未命名文档"],
  ])("%j", (doc, name) => expect(local_export_name(doc)).toBe(name));
});
