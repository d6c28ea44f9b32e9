// The encoding table: real bytes of each encoding the detector is meant to tell, made here with
// iconv (glibc's converters, not the ICU the program reads with), read back by decode_text_bytes,
// and written through a local Markdown file's open, edit and save.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "markdown/local_markdown.h"
#include "markdown/text_encoding.h"
#include "support/temp_dir.h"
#include "util/files.h"
#include "util/json.h"
#include "util/web_encoding.h"

namespace quirlo {
namespace {

struct Sample {
  std::string label;
  std::string iconv;
  bool mark = false;
  std::string encoding;
  std::string status;
  std::string text;
  std::string bytes;
  std::string hex;  // as the interface's test reads them
};

std::string hex_of(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (char c : bytes) {
    out += kDigits[static_cast<unsigned char>(c) >> 4];
    out += kDigits[static_cast<unsigned char>(c) & 0x0F];
  }
  return out;
}

std::string with_iconv(const std::string& text, const std::string& to) {
  iconv_t cd = iconv_open(to.c_str(), "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  std::string out(text.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(text.data());
  size_t in_left = text.size();
  char* at = out.data();
  size_t out_left = out.size();
  size_t done = iconv(cd, &in, &in_left, &at, &out_left);
  iconv_close(cd);
  if (done == static_cast<size_t>(-1)) return {};
  out.resize(out.size() - out_left);
  return out;
}

std::vector<Sample> samples() {
  std::ifstream file(QUIRLO_ENCODING_SAMPLES);
  std::stringstream content;
  content << file.rdbuf();
  Json table = Json::parse(content.str());
  std::vector<Sample> out;
  for (const Json& entry : table["samples"]) {
    Sample sample{entry["label"],
                  entry["iconv"],
                  entry.value("mark", false),
                  entry["encoding"],
                  entry["status"],
                  entry["text"],
                  "",
                  entry["hex"]};
    sample.bytes = with_iconv(sample.text, sample.iconv);
    if (sample.mark)
      sample.bytes = (sample.iconv == "UTF-16LE" ? "\xFF\xFE" : "\xFE\xFF") + sample.bytes;
    out.push_back(std::move(sample));
  }
  return out;
}

// The shared table of legacy encodings is the back end's: every name it reads beyond UTF-8 and
// UTF-16, each decoded as the WHATWG decoder of its label decodes.
TEST(EncodingTable, TheSharedTableIsTheBackEndsNames) {
  std::ifstream file(QUIRLO_ENCODING_SAMPLES);
  std::stringstream content;
  content << file.rdbuf();
  Json table = Json::parse(content.str());
  std::vector<std::string> names;
  std::string bytes;
  for (int byte = 0x20; byte <= 0xFF; ++byte) bytes += static_cast<char>(byte);
  bytes += "\xB0\xA1\xA4\xA2\x81\x30\x81\x30";
  for (const Json& entry : table["encodings"]) {
    const std::string name = entry["name"];
    names.push_back(name);
    SCOPED_TRACE(name);
    const std::string label = entry["web"];
    DecodedBytes web = decode_web_bytes_unmarked(bytes, encoding_for_label(label));
    EXPECT_EQ(decode_text_bytes(bytes, name).text, web.text);
  }
  std::vector<std::string> legacy;
  for (std::string_view name : kEncodingNames)
    if (!name.starts_with("UTF-")) legacy.emplace_back(name);
  EXPECT_EQ(names, legacy);
}

TEST(EncodingTable, EachSampleReadsAsItsEncoding) {
  std::vector<Sample> table = samples();
  ASSERT_GE(table.size(), 20u);
  std::string report = "\n";
  for (const Sample& sample : table) {
    ASSERT_FALSE(sample.bytes.empty()) << sample.label;
    ASSERT_NE(sample.bytes, sample.text) << sample.label << ": not a legacy text";
    EXPECT_EQ(hex_of(sample.bytes), sample.hex) << sample.label;
    DecodedText decoded = decode_text_bytes(sample.bytes);
    char line[200];
    std::snprintf(line, sizeof line, "%-32s %4zu bytes  %-12s %-9s %s\n", sample.label.c_str(),
                  sample.bytes.size(), decoded.encoding.c_str(),
                  std::string(basis_name(decoded.basis)).c_str(),
                  decoded.text == sample.text ? "same text" : "OTHER TEXT");
    report += line;
    SCOPED_TRACE(sample.label);
    EXPECT_EQ(decoded.text, sample.text);
    EXPECT_EQ(decoded.encoding, sample.encoding);
    EXPECT_EQ(basis_name(decoded.basis), sample.status);
    EXPECT_FALSE(decoded.had_errors);
    // Asking for the encoding reads the same text, and writing it gives the same bytes back.
    DecodedText asked = decode_text_bytes(sample.bytes, sample.encoding);
    EXPECT_EQ(asked.text, sample.text);
    EXPECT_EQ(basis_name(asked.basis), "chosen");
    Result<std::string> encoded = encode_text(sample.text, sample.encoding);
    ASSERT_TRUE(encoded.ok()) << encoded.error().message();
    if (sample.encoding.starts_with("UTF-16") && !sample.mark) {
      EXPECT_EQ(encoded->substr(2), sample.bytes);  // a save writes the mark
    } else {
      EXPECT_EQ(*encoded, sample.bytes);
    }
  }
  std::printf("%s", report.c_str());
}

std::string bytes_of(const std::filesystem::path& path) { return *read_file(path, 1 << 20); }

// A typed line in each encoding's own script, so that it needs that encoding to be written.
std::string typed_line(const Sample& sample) {
  if (sample.encoding == "Shift_JIS" || sample.encoding == "EUC-JP") return "新しい行：東京";
  if (sample.encoding == "Big5") return "新的一行：臺北";
  if (sample.encoding == "EUC-KR") return "새 줄: 서울";
  if (sample.encoding == "GBK") return "新的一行：北京";
  if (sample.encoding == "GB18030") return "新的一行 😀";
  if (sample.encoding == "Windows-1252") return "A new line — we’re “done”";
  const std::string& name = sample.encoding;
  if (name == "Windows-1251" || name == "KOI8-R" || name == "ISO-8859-5") return "Новая строка";
  if (name == "Windows-1253" || name == "ISO-8859-7") return "Νέα γραμμή";
  if (name == "Windows-1255" || name == "ISO-8859-8") return "שורה חדשה";
  if (name == "Windows-1256" || name == "ISO-8859-6") return "سطر جديد";
  if (name == "Windows-1250" || name == "ISO-8859-2") return "Nový řádek";
  if (name == "Windows-1254") return "Yeni satır, İğne";
  return "new line 新";
}

// Open, edit and save each sample as a local Markdown file: the file ends in one encoding, its
// own, holding the old text and the typed line; a guessed encoding is saved only once chosen.
TEST(EncodingTable, LocalFileOpenEditSaveKeepsTheEncoding) {
  testing::TempDir dir;
  for (const Sample& sample : samples()) {
    SCOPED_TRACE(sample.label);
    const std::filesystem::path path = dir / "note.md";
    ASSERT_TRUE(write_file_atomic(path, sample.bytes).ok());
    Result<LocalMarkdownFile> opened = open_local_markdown_file(path.string());
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(opened->encoding, sample.encoding);
    EXPECT_EQ(opened->encoding_status, sample.status);
    Json answer = local_markdown_file_to_json(*opened);
    EXPECT_EQ(answer["encoding"], sample.encoding);
    EXPECT_EQ(answer["encodingStatus"], sample.status);

    // Saved unchanged in the encoding it was read in, the file keeps its bytes ("€" in GB18030
    // stays A2 E3); UTF-16 gains its mark.
    LocalMarkdownSave unchanged;
    unchanged.file_path = path.string();
    unchanged.raw_markdown = opened->markdown;
    unchanged.encoding = opened->encoding;
    ASSERT_TRUE(save_local_markdown_file(unchanged).ok());
    EXPECT_EQ(hex_of(bytes_of(path)),
              hex_of(sample.encoding.starts_with("UTF-16") && !sample.mark
                         ? encode_text(sample.text, sample.encoding)->substr(0, 2) + sample.bytes
                         : sample.bytes));
    opened = open_local_markdown_file(path.string());
    ASSERT_TRUE(opened.ok());

    std::string edited = opened->markdown;
    if (!edited.ends_with("\n")) edited += "\n";
    edited += typed_line(sample) + "\n";
    LocalMarkdownSave save;
    save.file_path = path.string();
    save.raw_markdown = edited;
    save.expected_updated_at = opened->updated_at;
    if (sample.status == "guessed") {
      // Without the user's word a guess is not written over.
      Result<LocalMarkdownFile> refused = save_local_markdown_file(save);
      ASSERT_FALSE(refused.ok());
      EXPECT_NE(refused.error().message().find("无法确定这个文件的编码"), std::string::npos);
      EXPECT_EQ(bytes_of(path), sample.bytes);
      save.encoding = sample.encoding;  // the user confirms it
    } else if (sample.encoding != "UTF-16 LE" && sample.encoding != "UTF-16 BE") {
      save.encoding = opened->encoding;  // the interface sends the encoding it read in
    }
    Result<LocalMarkdownFile> saved = save_local_markdown_file(save);
    ASSERT_TRUE(saved.ok()) << saved.error().message();
    EXPECT_EQ(saved->encoding, sample.encoding);
    // UTF-16 is written with its mark, also over a file that had none.
    EXPECT_EQ(bytes_of(path), *encode_text(edited, sample.encoding));
    if (!sample.encoding.starts_with("UTF-16")) {
      // The old bytes are still there unchanged, followed by the line in the same encoding.
      EXPECT_TRUE(bytes_of(path).starts_with(sample.bytes));
    }
    EXPECT_EQ(decode_text_bytes(bytes_of(path), sample.encoding).text, edited);
    std::filesystem::remove(path);
  }
}

}  // namespace
}  // namespace quirlo
