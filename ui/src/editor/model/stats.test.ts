import { block_with } from "./test-blocks";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Block } from "../../lib/types";
import { compute_editor_stats, count_editor_stats, count_words } from "./stats";

function block(plainText: string): Block {
  return block_with({ content: plainText });
}

describe("count_words", () => {
  it.each([
    ["", 0],
    ["hello world", 2],
    ["don't stop-motion", 2],
    ["rock 'n roll", 3],
    ["a--b", 2],
    ["栖页笔记", 4],
    ["mixed中文words", 4],
    ["snake_case x2", 2],
    ["ok… – fine?", 2],
  ])("%j", (text, expected) => expect(count_words(text)).toBe(expected));
});

describe("compute_editor_stats", () => {
  it("reads plain texts, skipping empty ones, and counts each block's lines", () => {
    expect(compute_editor_stats([block("one two"), block(""), block("a\nb")])).toEqual({
      words: 4,
      chars: "one twoab".length,
      lines: 4,
      readingMinutes: 1,
      blockCount: 3,
    });
  });

  it.each([
    [0, 1],
    [300, 1],
    [301, 2],
  ])("%d words read in %d minutes", (words, minutes) => {
    const text = Array.from({ length: words }, () => "w").join(" ");
    expect(compute_editor_stats([block(text)]).readingMinutes).toBe(minutes);
  });

  it("counts the lines of the Markdown text when one is shown", () => {
    expect(compute_editor_stats([block("a")], "# a\n\nb\n").lines).toBe(4);
    expect(compute_editor_stats([block("a\nb")], "").lines).toBe(2);
  });

  it("gives an empty page one line", () => {
    expect(compute_editor_stats([])).toMatchObject({ words: 0, lines: 1, blockCount: 0 });
  });
});

describe("count_editor_stats", () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it("counts a long page in slices that give the page back, to the same figures", () => {
    vi.useFakeTimers();
    // Each look at the clock finds a millisecond gone: a slice ends after a few looks.
    let now = 0;
    vi.spyOn(performance, "now").mockImplementation(() => (now += 1));
    const blocks = Array.from({ length: 5000 }, (_, at) => block(`line ${at} don't\n栖页`));
    let stats = null;
    count_editor_stats(blocks, null, (counted) => (stats = counted));
    expect(stats).toBeNull();
    vi.runAllTimers();
    expect(stats).toEqual(compute_editor_stats(blocks));
    expect(stats).toMatchObject({ words: 5000 * 5, lines: 10000, blockCount: 5000 });
  });

  it("stops counting when told to", () => {
    vi.useFakeTimers();
    let now = 0;
    vi.spyOn(performance, "now").mockImplementation(() => (now += 1));
    const done = vi.fn();
    const stop = count_editor_stats(
      Array.from({ length: 5000 }, () => block("w")),
      null,
      done,
    );
    stop();
    vi.runAllTimers();
    expect(done).not.toHaveBeenCalled();
  });
});
