// @vitest-environment happy-dom
import { call, install_host, use_fresh_browser } from "./browser-fixture";
import { describe, expect, it, vi } from "vitest";
import type { BackupInfo, KbStatus, StorageInfo, StylePlugin, StylePluginList } from "../types";
import { host_read_storage, host_save_file, host_write_storage } from "./host-bridge";
import { STORAGE_WRITE_FAILED } from "./local-store";
import { BACKUPS_KEY } from "./settings-stores";

use_fresh_browser();

describe("storage settings", () => {
  it("move the sync folder along with the data folder only while it is the data folder's pages", async () => {
    const moved = await call<StorageInfo>("update_storage_config", {
      input: { activeDataDir: " D:/笔记/ " },
    });
    expect([moved.activeDataDir, moved.markdownSyncDir, moved.dbFilePath]).toEqual([
      "D:/笔记/",
      "D:\\笔记\\pages",
      "D:\\笔记\\quirlo.db",
    ]);
    await call("update_storage_config", { input: { markdownSyncDir: "E:\\同步" } });
    const kept = await call<StorageInfo>("update_storage_config", {
      input: { activeDataDir: "F:\\x", maxBackups: 0 },
    });
    expect([kept.markdownSyncDir, kept.maxBackups, kept.isDefaultPortableDir]).toEqual([
      "E:\\同步",
      10,
      false,
    ]);
    const reset = await call<StorageInfo>("reset_storage_to_default", {
      migrateExistingData: true,
    });
    expect([reset.activeDataDir, reset.markdownSyncDir, reset.isDefaultPortableDir]).toEqual([
      "C:\\Quirlo\\data",
      "C:\\Quirlo\\data\\pages",
      true,
    ]);
    expect([reset.pageCount, reset.blockCount]).toEqual([1, 14]);
  });
});

describe("backups", () => {
  it.each([
    [true, 1],
    [false, 0],
  ])("a fresh browser with launch backups %s lists %i launch backup", async (on, count) => {
    await call("update_storage_config", { input: { autoBackupOnLaunch: on } });
    const backups = await call<BackupInfo[]>("list_backups");
    expect(backups).toHaveLength(count);
    if (count === 1) expect(backups[0]?.filename).toMatch(/^backup-\d{8}-\d{6}-launch\.db$/);
  });

  it("keep only the newest maxBackups and restore a chosen one", async () => {
    await call("update_storage_config", { input: { maxBackups: 1, autoBackupOnLaunch: false } });
    const first = await call<BackupInfo>("create_backup_now");
    await call("set_setting", { key: "theme", value: "dark" });
    const second = await call<BackupInfo>("create_backup_now");
    expect((await call<BackupInfo[]>("list_backups")).map((b) => b.filename)).toEqual([
      second.filename,
    ]);
    await expect(call("restore_backup", { backupPath: first.fullPath })).rejects.toThrow(
      `未找到备份快照：${first.fullPath}`,
    );
    await call("set_setting", { key: "theme", value: "sepia" });
    await call("restore_backup", { backupPath: second.filename });
    expect(await call<Record<string, string>>("get_settings")).toMatchObject({ theme: "dark" });
  });

  it("a backup that does not fit fails and keeps the earlier ones", async () => {
    await call("update_storage_config", { input: { autoBackupOnLaunch: false } });
    await call("create_backup_now");
    const before = localStorage.getItem(BACKUPS_KEY);
    const original = localStorage.setItem.bind(localStorage);
    vi.spyOn(localStorage, "setItem").mockImplementation((key: string, value: string) => {
      if (key === BACKUPS_KEY) throw new DOMException("full", "QuotaExceededError");
      original(key, value);
    });
    await expect(call("create_backup_now")).rejects.toThrow(STORAGE_WRITE_FAILED);
    expect(localStorage.getItem(BACKUPS_KEY)).toBe(before);
  });
});

describe("style plugins", () => {
  it("start from the ten built-ins, taking a dark workspace theme", async () => {
    await call("set_setting", { key: "theme", value: "dark" });
    const list = await call<StylePluginList>("list_style_plugins");
    expect(list.activeThemeId).toBe("dark");
    expect(list.plugins?.map((plugin) => plugin.id)).toHaveLength(10);
    expect(list.themesDir).toBe("C:\\Quirlo\\data\\plugins\\themes");
  });

  it("keep one enabled theme, fall back to light, and refuse deleting built-ins", async () => {
    await call("toggle_style_plugin", { id: "nord-dark", enabled: true });
    let list = await call<StylePluginList>("toggle_style_plugin", {
      id: "plugin:github-tech",
      enabled: true,
    });
    const enabled = (l: StylePluginList) => l.plugins?.filter((p) => p.enabled).map((p) => p.id);
    expect([list.activeThemeId, enabled(list)]).toEqual(["plugin:github-tech", ["github-tech"]]);
    list = await call<StylePluginList>("toggle_style_plugin", {
      id: "github-tech",
      enabled: false,
    });
    expect(list.activeThemeId).toBe("light");
    await expect(call("delete_style_plugin", { id: "nord-dark" })).rejects.toThrow(
      "内置预设主题与官方样式插件不可删除",
    );
    await expect(call("toggle_style_plugin", { id: "nope", enabled: true })).rejects.toThrow(
      "未找到样式插件 (nope)",
    );
  });

  it("import CSS with a header block and JSON themes", async () => {
    const css = await call<StylePlugin>("import_style_plugin_content", {
      filename: "My Look.theme.css",
      content: "/*\n * @name: 我的外观\n * @mode: Dark\n */\nbody { color: red; }",
    });
    expect(css).toMatchObject({
      id: "my-look",
      kind: "theme",
      name: "我的外观",
      baseMode: "dark",
      filePath: "C:\\Quirlo\\data\\plugins\\themes\\my-look.quirlo-theme.json",
    });
    const json = await call<StylePlugin>("import_style_plugin_content", {
      filename: "x.json",
      content:
        '{"name": "蓝", "base_mode": "sepia", "tokens": {"accentColor": "#00f"}, "enabled": false}',
    });
    expect(json).toMatchObject({
      id: "x",
      kind: "theme",
      baseMode: "sepia",
      enabled: false,
      tokens: { accentColor: "#00f" },
    });
    const removed = await call<StylePluginList>("delete_style_plugin", { id: "x" });
    expect(removed.plugins?.some((plugin) => plugin.id === "x")).toBe(false);
  });
});

describe("knowledge-base switches", () => {
  it("store the switches and answer an empty index", async () => {
    let status = await call<KbStatus>("kb_set_enabled", { enabled: true, purgeIndex: false });
    expect(status.lastIndexedAt).not.toBeNull();
    status = await call<KbStatus>("kb_set_config", {
      includeFolders: false,
      showRelatedPanel: null,
    });
    expect([
      status.enabled,
      status.includeFolders,
      status.showRelatedPanel,
      status.dbExists,
    ]).toEqual([true, false, true, false]);
    status = await call<KbStatus>("kb_purge_index");
    expect([status.enabled, status.lastIndexedAt]).toEqual([false, null]);
  });
});

describe("host bridge", () => {
  it.each([
    ["another platform", { platform: "other", readStorage: () => "{}" }, null],
    ["a blank copy", { platform: "harmonyos-pc", readStorage: () => "  " }, null],
    [
      "a throwing reader",
      {
        platform: "harmonyos-pc",
        readStorage: () => {
          throw new Error("x");
        },
      },
      null,
    ],
    ["a number", { platform: "harmonyos-pc", readStorage: () => 5 }, null],
    ["a stored copy", { platform: "harmonyos-pc", readStorage: () => "{}" }, "{}"],
  ])("reads %s as %s", (_, host, expected) => {
    install_host(host);
    expect(host_read_storage()).toBe(expected);
  });

  it("writes only through a host that says it stored", () => {
    expect(host_write_storage("x")).toBe(false);
    install_host({
      platform: "harmonyos-pc",
      writeStorage: () => {
        throw new Error("x");
      },
    });
    expect(host_write_storage("x")).toBe(false);
    install_host({ platform: "harmonyos-pc", writeStorage: () => 1 });
    expect(host_write_storage("x")).toBe(true);
  });

  it("sends UTF-8 text as Base64 and answers null for an empty path", async () => {
    const calls: unknown[][] = [];
    install_host({
      platform: "harmonyos-pc",
      saveFile: (...args: unknown[]) => (
        calls.push(args),
        Promise.resolve(calls.length === 1 ? "/saved/a.md" : "")
      ),
    });
    expect(await host_save_file("a.md", "栖")).toBe("/saved/a.md");
    expect(await host_save_file("b.bin", new Uint8Array(40_000).fill(65))).toBeNull();
    expect(calls[0]).toEqual(["a.md", "5qCW", "application/octet-stream"]);
    expect(calls[1]?.[1]).toBe(btoa("A".repeat(40_000)));
  });
});
