// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { call, install_host, use_fresh_browser } from "./browser-fixture";

use_fresh_browser();

describe("commands without the desktop back end", () => {
  it.each<[string, Record<string, unknown>, unknown]>([
    ["page_versions_clear", { pageId: "p" }, 0],
    ["take_pending_open_files", {}, []],
    ["pick_folder_dialog", { defaultPath: null, title: null }, null],
    ["folder_md_graph", { roots: [] }, { files: [], links: [], truncated: false }],
    ["kb_entity_events", { entityName: "x", limit: 30 }, []],
    ["list_custom_templates", {}, []],
    [
      "attach_file_bytes",
      { fileName: "a.bin", dataBase64: "QUJDRA==" },
      { relPath: "", mime: "", fileName: "a.bin", size: 6 },
    ],
    [
      "import_font_to_data_dir",
      { path: " /fonts/Han Sans.woff2 " },
      {
        storedPath: "/fonts/Han Sans.woff2",
        resolvedPath: "/fonts/Han Sans.woff2",
        displayName: "Han Sans",
        byteSize: 0,
      },
    ],
    [
      "fetch_url_metadata",
      { url: "www.example.org/notes/first_steps-guide" },
      {
        url: "https://www.example.org/notes/first_steps-guide",
        title: "first steps guide — example.org",
        description: "https://www.example.org/notes/first_steps-guide",
        siteName: "example.org",
        favicon: "https://www.example.org/favicon.ico",
      },
    ],
  ])("%s answers a neutral value", async (name, args, expected) => {
    expect(await call(name, args)).toEqual(expected);
  });

  it("keeps a database view from naming a deleted column", async () => {
    const input = { title: "Board", pageType: "database" };
    const { id: pageId } = await call<{ id: string }>("create_page", { input });
    const { columns } = await call<{ columns: { id: string }[] }>("get_database", { pageId });
    const status = columns[1]!.id;
    await call("delete_db_column", { id: status });
    const args = { pageId, activeView: "board", groupByColId: status };
    expect(await call("update_database_view", args)).toMatchObject({ groupByColId: null });
    const date = columns[3]!.id;
    const kept = { pageId, activeView: "calendar", groupByColId: date };
    expect(await call("update_database_view", kept)).toMatchObject({ groupByColId: date });
  });

  it.each([
    ["list_folder_entries", "打开本地文件夹仅支持桌面客户端"],
    ["open_text_file", "打开文本文件仅支持桌面客户端"],
    ["save_page_as_template", "自定义模板仅支持桌面客户端"],
    ["ai_complete", "AI 写作助手只在桌面版里可用"],
    ["x_c1", "同步仅支持桌面客户端"],
    ["check_for_update", "检查更新仅支持桌面客户端"],
    ["save_export_images", "导出图片仅支持桌面客户端"],
    ["page_version_get", "浏览器模式下无法使用该功能（page_version_get），请在桌面客户端中打开"],
  ])("%s is refused with its message", async (name, message) => {
    await expect(call(name, { parts: ["data:image/png;base64,AAAA"] })).rejects.toThrow(message);
  });

  it("saves an exported image through a host bridge, adding the extension", async () => {
    const saved: unknown[][] = [];
    install_host({
      platform: "harmonyos-pc",
      saveFile: (...args: unknown[]) => (saved.push(args), "/x/图.png"),
    });
    expect(
      await call("save_export_images", {
        filename: "图",
        parts: ["data:image/png;base64,iVBORw==", "x"],
      }),
    ).toBe("/x/图.png");
    expect(saved).toEqual([["图.png", "iVBORw==", "image/png"]]);
  });

  it("keeps a pasted image as a data address under a safe asset name", async () => {
    const answer = await call<{ filePath: string; assetUrl: string }>("save_asset_image", {
      filename: 'a/b:c".png',
      dataBase64: "data:image/png;base64,AAAA",
      mimeType: "image/svg+xml",
    });
    expect(answer.assetUrl).toBe("data:image/svg+xml;base64,AAAA");
    expect(answer.filePath).toMatch(/^C:\\Quirlo\\data\\assets\\a_b_c_-[0-9a-z]+\.svgxml$/);
  });
});
