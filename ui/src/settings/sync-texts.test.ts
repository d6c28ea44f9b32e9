import { describe, expect, it } from "vitest";
import { LOCAL_ONLY_CONFIG } from "../lib/commands/sync";
import { trashed_text } from "../lib/sync-config";
import { conflicts_text, draft_changed, draft_of, draft_problem, report_text } from "./sync-texts";

const REPORT = {
  uploaded: 2,
  downloaded: 1,
  deletedLocal: 0,
  deletedRemote: 0,
  conflicts: 0,
  conflictTitles: [],
  encrypted: false,
};

describe("sync texts", () => {
  it.each([
    [{}, "上传 2 · 下载 1"],
    [{ deletedLocal: 1, deletedRemote: 2 }, "上传 2 · 下载 1 · 删除 3"],
    [{ encrypted: true }, "上传 2 · 下载 1 · 已加密"],
  ])("report %j reads %s", (fields, text) => {
    expect(report_text({ ...REPORT, ...fields })).toBe(text);
  });

  it("names at most three conflict copies", () => {
    expect(conflicts_text(REPORT)).toBeNull();
    const titles = ["甲", "乙", "丙", "丁"];
    expect(conflicts_text({ ...REPORT, conflicts: 4, conflictTitles: titles })).toBe(
      "4 处冲突，另一份已保存为：甲、乙、丙 等",
    );
    expect(conflicts_text({ ...REPORT, conflicts: 1, conflictTitles: ["甲"] })).toBe(
      "1 处冲突，另一份已保存为：甲",
    );
  });

  it("names the pages a deletion elsewhere moved to the trash", () => {
    expect(trashed_text(REPORT)).toBeNull();
    expect(trashed_text({ ...REPORT, trashedTitles: ["甲", "", "丙", "丁"] })).toBe(
      "4 个页面已在其他设备删除，已移到回收站：甲、无标题、丙 等",
    );
  });

  it("needs a target for each mode and counts a typed password as a change", () => {
    const draft = draft_of(LOCAL_ONLY_CONFIG);
    expect(draft_changed(draft, LOCAL_ONLY_CONFIG)).toBe(false);
    expect(draft_changed({ ...draft, webdavPassword: "x" }, LOCAL_ONLY_CONFIG)).toBe(true);
    expect(draft_problem(draft)).toBeNull();
    expect(draft_problem({ ...draft, mode: "folder", folder: "  " })).toBe(
      "请选择用于同步的文件夹",
    );
    expect(draft_problem({ ...draft, mode: "webdav" })).toBe("请填写 WebDAV 地址");
    expect(draft_problem({ ...draft, mode: "server" })).toBe("请填写服务器地址");
  });
});
