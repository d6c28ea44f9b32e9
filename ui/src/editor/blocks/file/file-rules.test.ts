import { describe, expect, it } from "vitest";
import { file_kind, file_meta_line, file_size_text } from "./file-rules";

describe("file size text", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [10_239, "10.0 KB"],
    [10_240, "10 KB"],
    [1_048_575, "1024 KB"],
    [1_048_576, "1.0 MB"],
    [1_073_741_823, "1024.0 MB"],
    [1_073_741_824, "1.00 GB"],
    [5_905_580_032, "5.50 GB"],
  ])("%d bytes", (bytes, text) => expect(file_size_text(bytes)).toBe(text));
});

describe("file kind", () => {
  it.each([
    ["Report.PDF", "document"],
    ["notes.md", "document"],
    ["budget.xlsx", "sheet"],
    ["deck.key", "slides"],
    ["backup.tar.gz", "archive"],
    ["song.flac", "audio"],
    ["clip.webm", "video"],
    ["program.exe", "other"],
    ["README", "other"],
    [".pdf", "other"],
  ])("%s", (name, kind) => expect(file_kind(name)).toBe(kind));
});

describe("meta line", () => {
  it.each([
    ["a.pdf", 2048, "PDF  2.0 KB"],
    ["a.pdf", undefined, "PDF"],
    ["README", 12, "12 B"],
    ["a.pdf", "12", "PDF"],
  ])("%s %j", (name, size, line) => expect(file_meta_line(name, size)).toBe(line));
});
