// @vitest-environment happy-dom
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { LEGACY_ENCODINGS } from "../../lib/decode-file-text";
import {
  MAX_INLINE_IMAGE_BYTES,
  build_import_material,
  decode_file_text,
  legacy_encoding_text,
  missing_images_text,
  undecodable_text,
  is_attachable_path,
  is_importable_path,
  normalize_relative_path,
  ready_file_lines,
} from "./tree-entries";

const picked = (path: string, content: BlobPart, type = "") => ({
  path,
  file: new File([content], path.split("/").pop() ?? path, { type }),
});

describe("tree entries", () => {
  it.each([
    ["a\\b\\c.md", "a/b/c.md"],
    ["./docs/../notes//x.md", "notes/x.md"],
    ["../../x.md", "x.md"],
    ["", ""],
  ])("normalises %s", (path, expected) => {
    expect(normalize_relative_path(path)).toBe(expected);
  });

  it.each([
    ["/home/a/Notes", true, false],
    ["/home/a/x.MD", true, false],
    ["/home/a/pack.zip", true, false],
    ["/home/a/t.quirlo-theme.json", true, false],
    ["/home/a/photo.PNG", false, true],
    ["/home/a/report.pdf", false, true],
    ["/home/a/data.xlsx", true, true],
    ["  ", false, false],
  ])("sorts the dropped path %s", (path, importable, attachable) => {
    expect(is_importable_path(path)).toBe(importable);
    expect(is_attachable_path(path)).toBe(attachable);
  });

  it("inlines images of at most 2 MiB and keeps other links", async () => {
    const material = await build_import_material([
      picked(
        "Notes/a.md",
        "![x](images/a%20b.png#top)\n![y](images/big.png)\n![w](https://x/y.png)",
      ),
      picked("Notes/images/a b.png", "PNG", "image/png"),
      picked("Notes/images/big.png", new Uint8Array(MAX_INLINE_IMAGE_BYTES + 1), "image/png"),
      picked("Notes/t.csv", "Name\nRow"),
      picked("__MACOSX/Notes/._a.md", "junk"),
      picked("pack.zip", "PK"),
      picked("dark.css", "body{}"),
    ]);
    expect(material.entries.map((entry) => entry.relativePath)).toEqual([
      "Notes/a.md",
      "Notes/t.csv",
    ]);
    const note = material.entries[0]?.content ?? "";
    expect(note).toContain("![x](data:image/png;base64,UE5H)");
    expect(note).toContain("![y](images/big.png)");
    expect(note).toContain("![w](https://x/y.png)");
    expect(material.archives.map((archive) => archive.path)).toEqual(["pack.zip"]);
    expect(material.styles).toEqual([{ filename: "dark.css", content: "body{}" }]);
  });

  const latin = (text: string) => [...text].map((c) => c.charCodeAt(0));
  it.each([
    ["UTF-8", [0xe4, 0xbc, 0x9a], "会", false, undefined],
    ["UTF-8 with its mark", [0xef, 0xbb, 0xbf, 0x61], "a", false, undefined],
    ["GBK", [35, 32, 187, 225, 210, 233, 10], "# 会议\n", false, "GBK"],
    ["GB18030 table", [195, 251, 179, 198, 44, 215, 180, 204, 172], "名称,状态", false, "GBK"],
    ["UTF-16 LE", [0xff, 0xfe, 0x61, 0x00], "a", false, undefined],
    ["UTF-16 LE without its mark", [0x61, 0x00, 0x0a, 0x00], "a\n", false, undefined],
    ["Latin-1", latin("Müller,Zürich"), "Müller,Zürich", false, "Windows-1252"],
    ["Windows-1252", [0x93, ...latin("Café"), 0x94], "“Café”", false, "Windows-1252"],
    ["no encoding", [0x61, 0x81, 0x20], "a\uFFFD ", true, undefined],
    [
      "UTF-8 with a stray byte",
      [...new TextEncoder().encode("Grüße, naïve "), 0xe9, ...new TextEncoder().encode(" résumé")],
      "Grüße, naïve \uFFFD résumé",
      true,
      undefined,
    ],
  ])("decodes %s text as the back end does", (_, bytes, text, lossy, encoding) => {
    const decoded = decode_file_text(new Uint8Array(bytes));
    expect({ text: decoded.text, lossy: decoded.lossy, encoding: decoded.encoding }).toEqual({
      text,
      lossy,
      encoding,
    });
  });

  // The back end's encoding table: every sample reads as the same text here.
  const table = JSON.parse(
    readFileSync(join(process.cwd(), "../testdata/encodings/samples.json"), "utf8"),
  ) as {
    encodings: { name: string; web: string }[];
    samples: { label: string; hex: string; text: string; encoding: string; status: string }[];
  };
  it("tries every legacy encoding the back end names, with the same decoders", () => {
    // GB18030 is the name of a GBK reading that GBK would not write back.
    const named = table.encodings.filter((encoding) => encoding.name !== "GB18030");
    expect(new Map(LEGACY_ENCODINGS)).toEqual(new Map(named.map((e) => [e.name, e.web])));
  });
  const bytes_of = (hex: string) =>
    new Uint8Array((hex.match(/../g) ?? []).map((pair) => parseInt(pair, 16)));
  it.each(table.samples.map((sample) => [sample.label, sample] as const))(
    "reads the %s sample as the back end does",
    (_, sample) => {
      const decoded = decode_file_text(bytes_of(sample.hex));
      expect(decoded.text).toBe(sample.text);
      const legacy = !sample.encoding.startsWith("UTF-");
      expect(decoded.encoding).toBe(legacy ? sample.encoding : undefined);
      // Never sure where the back end only guesses.
      if (legacy && sample.status === "guessed") expect(decoded.guessed).toBe(true);
    },
  );

  it("reads GBK and Latin notes chosen for import and names the encoding taken", async () => {
    const material = await build_import_material([
      picked("old.md", new Uint8Array([35, 32, 187, 225, 210, 233, 10])),
    ]);
    expect(material.entries[0]?.content).toBe("# 会议\n");
    const broken = await build_import_material([
      picked("old.md", new Uint8Array([35, 32, 187, 225, 210, 233, 10])),
      picked("dir/bad.csv", new Uint8Array([0x61, 0x81, 0x20])),
      picked("people.csv", new Uint8Array(latin("Name\nPenélope Cruz"))),
    ]);
    expect(broken.entries.map((entry) => entry.content)).toContain("Name\nPenélope Cruz");
    expect(broken.warnings).toEqual([
      legacy_encoding_text("old.md", "GBK", true),
      undecodable_text("dir/bad.csv"),
      legacy_encoding_text("people.csv", "Windows-1252", true),
    ]);
    expect(legacy_encoding_text("a.md", "GBK", true)).toBe(
      "“a.md”不是 UTF-8 编码，已按 GBK 编码读取（只是猜测，可能有乱码）",
    );
  });

  it("names the local images a file names that did not come with it", async () => {
    const note = "![a](pic.png)\n![b](img/far.png)\n![c](https://x.test/c.png)\n";
    const alone = await build_import_material([picked("note.md", note)]);
    expect(alone.entries[0]?.content).toBe(note);
    expect(alone.warnings).toEqual([missing_images_text("note.md", ["pic.png", "img/far.png"])]);
    expect(alone.warnings[0]).toContain("选择整个 Markdown 文件夹");
    const together = await build_import_material([
      picked("note.md", note),
      picked("pic.png", new Uint8Array([1]), "image/png"),
      picked("img/far.png", new Uint8Array([2]), "image/png"),
    ]);
    expect(together.warnings).toEqual([]);
    expect(together.entries[0]?.content).not.toContain("(pic.png)");
  });

  it("lists 30 ready files and counts the rest", () => {
    const entries = Array.from({ length: 45 }, (_, i) => ({
      relativePath: `f${i}.md`,
      content: "",
    }));
    const lines = ready_file_lines(entries);
    expect(lines).toHaveLength(31);
    expect(lines[0]).toBe("📄 f0.md");
    expect(lines[30]).toBe("... 以及另外 15 个文件");
  });
});
