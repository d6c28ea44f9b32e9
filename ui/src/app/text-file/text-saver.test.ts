import { describe, expect, it } from "vitest";
import { fake_timers } from "../../lib/fake-timers";
import type { KnownFile, TextDocument } from "../../lib/commands/local-files";
import { TextSaver, type WriteText } from "./text-saver";

const DOC: TextDocument = {
  filePath: "/tmp/a.txt",
  fileName: "a.txt",
  content: "old",
  encoding: "GBK",
  lineEnding: "LF",
  size: 3,
  modifiedMs: 100,
  contentHash: "h100",
  hadErrors: false,
};

function setup(doc: Partial<TextDocument> = {}) {
  const { timers, pending, run_all } = fake_timers();
  const writes: { content: string; expected: number | null }[] = [];
  const expectations: (KnownFile | null)[] = [];
  const log: string[] = [];
  const disk = { modifiedMs: 100, fail: null as string | null };
  const write: WriteText = (_path, content, _encoding, _ending, expected) => {
    writes.push({ content, expected: expected?.modifiedMs ?? null });
    expectations.push(expected);
    if (disk.fail !== null) return Promise.reject(new Error(disk.fail));
    disk.modifiedMs += 1;
    const contentHash = `h${disk.modifiedMs}`;
    return Promise.resolve({ size: content.length, modifiedMs: disk.modifiedMs, contentHash });
  };
  const saver = new TextSaver(
    { ...DOC, ...doc },
    write,
    {
      status: (status) => log.push(status),
      conflict: (flag) => log.push(`conflict:${flag}`),
      saving: () => {},
      saved: () => {},
      failed: (message) => log.push(message),
      held: () => log.push("held"),
    },
    timers,
  );
  const fire = async () => {
    run_all();
    await saver.settled();
  };
  return { saver, writes, expectations, log, disk, pending, fire };
}

describe("text saver", () => {
  it("three quick edits make one write after the delay, with the known time", async () => {
    const { saver, writes, pending, fire } = setup();
    saver.edit("a");
    saver.edit("ab");
    saver.edit("abc");
    expect(pending.size).toBe(1);
    await fire();
    expect(writes).toEqual([{ content: "abc", expected: 100 }]);
    expect(saver.dirty).toBe(false);
  });

  it("each save expects the time and the content the last read or write left", async () => {
    const { saver, expectations, fire } = setup();
    saver.edit("a");
    await fire();
    saver.edit("ab");
    await fire();
    expect(expectations).toEqual([
      { modifiedMs: 100, contentHash: "h100" },
      { modifiedMs: 101, contentHash: "h101" },
    ]);
    expect(saver.known).toEqual({ modifiedMs: 102, contentHash: "h102" });
  });

  it.each([
    ["undecodable bytes", { hadErrors: true }],
    ["an encoding only guessed", { encodingStatus: "guessed" as const }],
  ])("writes nothing while the warning over %s stands, even when asked", async (_, doc) => {
    const { saver, writes, log, pending } = setup(doc);
    saver.edit("changed");
    expect(pending.size).toBe(0);
    expect(await saver.save()).toBe(false);
    expect(await saver.save(true)).toBe(false);
    expect(writes).toEqual([]);
    expect(log).toContain("held");
    expect(saver.is_dirty()).toBe(false);
    // Switching files leaves the held text to the user instead of failing.
    expect(await saver.flush()).toBe(true);
    saver.dismiss_warning();
    expect(pending.size).toBe(1);
  });

  it("reads a guessed file again without its guess, and a confirmed or chosen one in its encoding", () => {
    const { saver } = setup({ encodingStatus: "guessed" });
    expect(saver.reading_encoding()).toBeNull();
    saver.dismiss_warning();
    expect(saver.reading_encoding()).toBe("GBK");
    expect(setup({ encodingStatus: "chosen" }).saver.reading_encoding()).toBe("GBK");
  });

  it("an encoding read with confidence or chosen saves at once; choosing one ends a guess", async () => {
    for (const encodingStatus of ["detected", "chosen"] as const) {
      const { saver, pending } = setup({ encodingStatus });
      saver.edit("changed");
      expect(pending.size).toBe(1);
    }
    const { saver, pending, fire, writes } = setup({ encodingStatus: "guessed" });
    saver.edit("changed");
    saver.convert_to("Shift_JIS");
    expect(pending.size).toBe(1);
    await fire();
    expect(writes).toEqual([{ content: "changed", expected: 100 }]);
  });

  it("a conflict raises the banner and stops auto save; overwriting skips the check", async () => {
    const { saver, writes, log, disk, pending } = setup();
    disk.fail = "Conflict: 250";
    saver.edit("mine");
    expect(await saver.save()).toBe(false);
    expect(saver.conflict).toBe(true);
    expect(log).toContain("conflict:true");
    saver.edit("mine!");
    expect(pending.size).toBe(0);
    disk.fail = null;
    expect(await saver.save(true)).toBe(true);
    expect(writes.at(-1)).toEqual({ content: "mine!", expected: null });
    expect(saver.conflict).toBe(false);
  });

  it("a failed save keeps the text dirty, says why, and the next edit retries", async () => {
    const { saver, log, disk, pending, fire, writes } = setup();
    disk.fail = "Validation error: 无法用 GBK 编码这些字符";
    saver.edit("😀");
    expect(await saver.flush()).toBe(false);
    expect(log).toContain("保存失败：无法用 GBK 编码这些字符");
    expect(saver.is_dirty()).toBe(true);
    disk.fail = null;
    saver.edit("ok");
    expect(pending.size).toBe(1);
    await fire();
    expect(writes.at(-1)?.content).toBe("ok");
    expect(await saver.flush()).toBe(true);
  });

  it("text typed while a save runs stays dirty", async () => {
    const { saver, writes } = setup();
    saver.edit("one");
    const first = saver.save();
    await Promise.resolve();
    saver.edit("two");
    await first;
    expect(saver.dirty).toBe(true);
    await saver.flush();
    expect(writes.map((write) => write.content)).toEqual(["one", "two"]);
  });
});
