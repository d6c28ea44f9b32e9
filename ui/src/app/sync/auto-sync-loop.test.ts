import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LOCAL_ONLY_CONFIG, type SyncConfig, type SyncReport } from "../../lib/commands/sync";
import { AutoSyncLoop } from "./auto-sync-loop";

const FOLDER: SyncConfig = { ...LOCAL_ONLY_CONFIG, mode: "folder", folder: "/d", autoSync: true };
const REPORT: SyncReport = {
  uploaded: 0,
  downloaded: 0,
  deletedLocal: 0,
  deletedRemote: 0,
  conflicts: 0,
  conflictTitles: [],
  encrypted: false,
};

function make_loop(config: SyncConfig, answer: () => Promise<SyncReport | null>) {
  const toasts: string[] = [];
  const deps = {
    readConfig: vi.fn(() => Promise.resolve(config)),
    runSync: vi.fn(answer),
    flush: vi.fn(() => Promise.resolve()),
    refreshAfterChanges: vi.fn(),
    showToast: (text: string) => toasts.push(text),
    onChange: vi.fn(),
  };
  const loop = new AutoSyncLoop(deps);
  loops.push(loop);
  return { loop, deps, toasts };
}

const loops: AutoSyncLoop[] = [];
const settle = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  for (const loop of loops.splice(0)) loop.dispose();
  vi.useRealTimers();
});

describe("AutoSyncLoop", () => {
  it("runs once at start, after loading, and flushes before the run", async () => {
    const { loop, deps } = make_loop(FOLDER, () => Promise.resolve(REPORT));
    loop.set_config(FOLDER);
    await settle();
    expect(deps.runSync).not.toHaveBeenCalled();
    loop.set_ready(true);
    await settle();
    expect(deps.runSync).toHaveBeenCalledTimes(1);
    expect(deps.flush.mock.invocationCallOrder[0]).toBeLessThan(
      deps.runSync.mock.invocationCallOrder[0] ?? 0,
    );
    // The same configuration again does not start another run; another synced mode does.
    loop.set_config({ ...FOLDER });
    await settle();
    expect(deps.runSync).toHaveBeenCalledTimes(1);
    const webdav: SyncConfig = { ...FOLDER, mode: "webdav" };
    deps.readConfig.mockResolvedValue(webdav);
    loop.set_config(webdav);
    await settle();
    expect(deps.runSync).toHaveBeenCalledTimes(2);
  });

  it("runs 30 s after the last of three saves 10 s apart, once", async () => {
    const config = { ...FOLDER, intervalMinutes: 60 };
    const { loop, deps } = make_loop(config, () => Promise.resolve(REPORT));
    loop.set_config(config);
    loop.set_ready(true);
    await settle();
    deps.runSync.mockClear();
    for (let save = 0; save < 3; save += 1) {
      loop.set_saving(true);
      loop.set_saving(false);
      await vi.advanceTimersByTimeAsync(10_000);
    }
    expect(deps.runSync).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(19_999);
    expect(deps.runSync).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(deps.runSync).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(120_000);
    expect(deps.runSync).toHaveBeenCalledTimes(1);
  });

  it.each([
    [0, 60_000],
    [15, 15 * 60_000],
  ])("interval %i minutes runs every %i ms", async (minutes, every) => {
    const config = { ...FOLDER, intervalMinutes: minutes };
    const { loop, deps } = make_loop(config, () => Promise.resolve(REPORT));
    loop.set_config(config);
    await vi.advanceTimersByTimeAsync(every - 1);
    expect(deps.runSync).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(deps.runSync).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(every);
    expect(deps.runSync).toHaveBeenCalledTimes(2);
  });

  it("does nothing on its own when automatic sync is off or the mode is local", async () => {
    for (const config of [
      { ...FOLDER, autoSync: false },
      { ...LOCAL_ONLY_CONFIG, autoSync: true },
    ]) {
      const { loop, deps } = make_loop(config, () => Promise.resolve(REPORT));
      loop.set_config(config);
      loop.set_ready(true);
      loop.set_saving(true);
      loop.set_saving(false);
      await vi.advanceTimersByTimeAsync(10 * 60_000);
      expect(deps.runSync).not.toHaveBeenCalled();
    }
  });

  it("toasts the same automatic failure once, a manual one every time", async () => {
    const config = { ...FOLDER, intervalMinutes: 1 };
    const { loop, toasts } = make_loop(config, () =>
      Promise.reject(new Error("IO error: 同步文件夹不存在")),
    );
    loop.set_config(config);
    loop.set_ready(true);
    await vi.advanceTimersByTimeAsync(2 * 60_000 + 10);
    expect(toasts).toEqual(["同步失败：同步文件夹不存在"]);
    await expect(loop.sync_now()).rejects.toThrow("同步文件夹不存在");
    await expect(loop.sync_now()).rejects.toThrow("同步文件夹不存在");
    expect(toasts).toHaveLength(3);
  });

  it("refreshes only for changes that reach this device and toasts what a manual run did", async () => {
    const cases: [Partial<SyncReport>, boolean, string][] = [
      [{}, false, "已是最新"],
      [{ uploaded: 3 }, false, "同步完成：上传 3，下载 0"],
      [{ downloaded: 2, deletedRemote: 1 }, true, "同步完成：上传 0，下载 2"],
      [{ conflicts: 2 }, true, "同步发现 2 处冲突，另一份已保存为「冲突副本」"],
    ];
    for (const [fields, refreshed, toast] of cases) {
      const { loop, deps, toasts } = make_loop(FOLDER, () =>
        Promise.resolve({ ...REPORT, ...fields }),
      );
      await loop.sync_now();
      expect(deps.refreshAfterChanges).toHaveBeenCalledTimes(refreshed ? 1 : 0);
      expect(toasts).toEqual([toast]);
      // The configuration is read again after every run.
      expect(loop.config).toEqual(FOLDER);
    }
  });

  it("never runs twice at once and says nothing of an automatic run without news", async () => {
    let finish: (report: SyncReport) => void = () => {};
    const { loop, deps, toasts } = make_loop(
      FOLDER,
      () => new Promise<SyncReport>((resolve) => (finish = resolve)),
    );
    loop.set_config(FOLDER);
    loop.set_ready(true);
    await settle();
    expect(loop.syncing).toBe(true);
    await loop.sync_now();
    expect(deps.runSync).toHaveBeenCalledTimes(1);
    finish({ ...REPORT, uploaded: 1 });
    await settle();
    expect(loop.syncing).toBe(false);
    expect(toasts).toEqual([]);
  });
});
