// Every Chinese text of the interface has an English entry, and the entries stay in one sorted,
// one-per-line file so that adding one never fights another developer's addition.
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { interface_texts, texts_of_source } from "./source-texts";

const HERE = dirname(fileURLToPath(import.meta.url));
const DICTIONARY_FILE = join(HERE, "en.json");
const SOURCE_ROOT = join(HERE, "../..");

function dictionary_lines(): string[] {
  return readFileSync(DICTIONARY_FILE, "utf8").split("\n").slice(1, -2);
}

function placeholders(text: string): string[] {
  return [...text.matchAll(/\{\d\}/g)].map((match) => match[0]).sort();
}

describe("the English dictionary", () => {
  const dictionary = JSON.parse(readFileSync(DICTIONARY_FILE, "utf8")) as Record<string, string>;

  it("has an entry for every Chinese text of the interface", () => {
    const missing = new Map<string, string>();
    for (const text of interface_texts(SOURCE_ROOT)) {
      if (!(text.key in dictionary) && !missing.has(text.key))
        missing.set(text.key, `${text.file}:${text.line}`);
    }
    const lines = [...missing.keys()].sort().map((key) => `  ${JSON.stringify(key)}: "",`);
    if (lines.length > 0) {
      console.log(
        `Texts without an English entry: add these lines to src/lib/i18n/en.json with their ` +
          `English, then run \`node scripts/sort-dictionary.mjs\`.\n${lines.join("\n")}\n` +
          `Found at:\n${[...missing].map(([key, at]) => `  ${at}  ${key}`).join("\n")}`,
      );
    }
    expect(lines).toEqual([]);
  });

  it("is one entry per line, sorted, without repeats, with English for every key", () => {
    const lines = dictionary_lines();
    const keys = lines.map(
      (line) => Object.keys(JSON.parse(`{${line.replace(/,$/, "")}}`) as object)[0],
    );
    expect(keys.length).toBe(Object.keys(dictionary).length);
    const sorted = [...keys].sort();
    expect(keys, "run `node scripts/sort-dictionary.mjs`").toEqual(sorted);
    expect(Object.entries(dictionary).filter(([, english]) => english.trim() === "")).toEqual([]);
  });

  it("keeps the placeholders of each key in its English text", () => {
    const wrong = Object.entries(dictionary).filter(
      ([key, english]) => placeholders(key).join() !== placeholders(english).join(),
    );
    expect(wrong).toEqual([]);
  });
});

describe("finding interface texts", () => {
  it.each([
    ["JSX text, lines joined", "const a = <p>\n  保存\n  失败\n</p>;", ["保存 失败"]],
    ["attribute", 'const a = <input placeholder="搜索" />;', ["搜索"]],
    ["concatenation", 'const a = "已删除 " + n + " 个页面";', ["已删除 {0} 个页面"]],
    ["template", "const a = `第 ${n} 页，共 ${m} 页`;", ["第 {0} 页，共 {1} 页"]],
    [
      "branches on their own",
      'const a = "状态：" + (on ? "开" : "关");',
      ["开", "关", "状态：{0}"],
    ],
    ["not a type or a key", 'type T = "甲"; const m = { "乙": 1 };', []],
    ["kept by a mark", 'const a = /* i18n-keep */ "示例";\n// i18n-keep\nconst b = "样本";', []],
    ["a kept file", '// Seeded pages.\n// i18n-keep-file: content\nconst a = "示例";', []],
    ["no Chinese", 'const a = "plain" + b;', []],
  ])("%s", (_, source, keys) => {
    expect(
      texts_of_source("a.tsx", source)
        .map((text) => text.key)
        .sort(),
    ).toEqual([...keys].sort());
  });
});
