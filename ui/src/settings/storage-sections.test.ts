import { describe, expect, it } from "vitest";
import { SAVE_FAILED_MESSAGE } from "../lib/save-queue";
import type { StorageInfo } from "../lib/types";
import type { Banner, StorageContext } from "./section-context";
import { format_backup_time } from "../lib/restore-notice";
import { change_folder, workspace_zip_name } from "./storage-sections";
import { browse_start } from "./storage-cards";

/** A storage context that records what happened, in order. */
function context(flushes: boolean) {
  const events: string[] = [];
  const banners: (Banner | null)[] = [];
  const value: StorageContext = {
    storage: null,
    backups: [],
    busy: null,
    setBanner: (banner) => banners.push(banner),
    setBackups: () => events.push("backups"),
    run: (_key, action) => action(),
    flushBeforeChange: () => {
      events.push("flush");
      return Promise.resolve(flushes);
    },
    onStorageChanged: (_info, directoryChanged) =>
      events.push(`changed:${String(directoryChanged)}`),
    showToast: () => {},
    editorImageMode: "assets",
    setEditorImageMode: () => {},
  };
  return { value, events, banners };
}

describe("change_folder", () => {
  const info = { activeDataDir: "/new" } as StorageInfo;

  it("flushes pending saves before the folder changes", async () => {
    const { value, events } = context(true);
    await change_folder(
      value,
      "还原备份失败：",
      () => {
        events.push("change");
        return Promise.resolve(info);
      },
      () => events.push("done"),
    );
    expect(events.slice(0, 3)).toEqual(["flush", "change", "changed:true"]);
    expect(events).toContain("done");
  });

  it("does not change the folder when pending saves could not be written", async () => {
    const { value, events, banners } = context(false);
    await change_folder(
      value,
      "恢复默认路径失败：",
      () => {
        events.push("change");
        return Promise.resolve(info);
      },
      () => events.push("done"),
    );
    expect(events).toEqual(["flush"]);
    expect(banners).toEqual([{ kind: "error", text: `恢复默认路径失败：${SAVE_FAILED_MESSAGE}` }]);
  });

  it("shows the failure of the change itself", async () => {
    const { value, banners } = context(true);
    await change_folder(
      value,
      "更改存储目录失败：",
      () => Promise.reject(new Error("IO error: no room")),
      () => {},
    );
    expect(banners).toEqual([{ kind: "error", text: "更改存储目录失败：IO error: no room" }]);
  });
});

describe("format_backup_time", () => {
  it.each([
    ["2026-03-05T08:09:10", "2026/03/05 08:09:10"],
    ["not a time", "not a time"],
  ])("%j reads %j", (value, shown) => {
    expect(format_backup_time(value)).toBe(shown);
  });
});

describe("workspace_zip_name", () => {
  it("dates the archive by the UTC day, whatever the local zone", () => {
    // 23:30 on the 14th in UTC is already the 15th east of Greenwich.
    expect(workspace_zip_name(new Date("2026-12-14T23:30:00Z"))).toBe(
      "vorpen-workspace-2026-12-14.zip",
    );
  });
});

describe("browse_start", () => {
  it.each([
    ["  /typed/dir ", "/in/use", "/typed/dir"],
    ["   ", "/in/use", "/in/use"],
    ["", "", null],
  ])("field %j with %j in use starts in %j", (field, current, start) => {
    expect(browse_start(field, current)).toBe(start);
  });
});
