// The archive writer against the two readers users have: the import's zip library (with its
// consistency check) and Info-ZIP's `unzip -t`.
#include "export/zip_writer.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "export/export_test_support.h"
#include "support/temp_dir.h"
#include "util/files.h"
#include "util/program.h"

namespace quirlo {
namespace {

namespace fs = std::filesystem;

// Bytes that deflate poorly, so that an entry passes the writer's buffers.
std::string noise(size_t size) {
  std::string out(size, '\0');
  // The seed is fixed, so each run gets the same bytes and a failure can be repeated.
  uint32_t state = 12345;
  for (char& c : out) {
    state = state * 1103515245 + 12345;
    // The byte comes from the top of the state because the low bits of such a generator have short
    // cycles: the lowest bit merely alternates, and deflate would find the pattern.
    c = static_cast<char>(state >> 24);
  }
  return out;
}

// ASSERT_TRUE leaves only this helper, so the calling test goes on after it. Info-ZIP exits with 0
// only when it has neither errors nor warnings, which makes the exit code a strict check.
void expect_unzip_accepts(const fs::path& archive) {
  Result<ProgramResult> tested =
      run_program({"unzip", "-tqq", archive.string()}, std::chrono::minutes(2));
  ASSERT_TRUE(tested.ok());
  EXPECT_EQ(tested->exit_code, 0) << tested->output << tested->errors;
}

TEST(ZipWriter, EveryKindOfEntryReadsBackInMemoryAndOnDisk) {
  testing::TempDir dir;
  const std::string large = noise(3 * 1024 * 1024);  // passes the file buffer and a chunk
  testing::write_text(dir / "source.bin", large);
  struct Entry {
    std::string name;
    std::string bytes;
    ZipWriter::Method method;
    bool from_file;
  };
  // The same large bytes go in from memory and from disk, deflated and stored. The order matters,
  // since the entries are read back by index.
  const std::vector<Entry> entries = {
      {"mimetype", "application/epub+zip", ZipWriter::Method::store, false},
      {"笔记/计划.md", "# 计划\n\n本周完成导入。\n", ZipWriter::Method::deflate, false},
      {"empty.md", "", ZipWriter::Method::fast_deflate, false},
      {"large.bin", large, ZipWriter::Method::fast_deflate, false},
      {"assets/large.bin", large, ZipWriter::Method::fast_deflate, true},
      {"assets/stored.bin", large, ZipWriter::Method::store, true},
  };
  // An ASSERT in this lambda returns from the lambda alone. A failed add still marks the test as
  // failed, but the code after the call runs on.
  auto fill = [&](ZipWriter& zip) {
    for (const Entry& entry : entries) {
      if (entry.from_file) {
        ASSERT_TRUE(zip.add_file(entry.name, dir / "source.bin", entry.method).ok());
      } else {
        ASSERT_TRUE(zip.add(entry.name, entry.bytes, entry.method).ok());
      }
    }
  };
  ZipWriter memory = ZipWriter::in_memory().value();
  fill(memory);
  const std::string in_memory = memory.finish_to_memory().value();
  ZipWriter file = ZipWriter::to_file(dir / "out.zip").value();
  fill(file);
  ASSERT_TRUE(file.finish_to_file().ok());
  // 64 << 20 is 64 MiB, well above the three 3 MiB entries that make up nearly all of the archive.
  const std::string on_disk = read_file(dir / "out.zip", 64 << 20).value();
  // The same entries give the same bytes.
  EXPECT_EQ(in_memory, on_disk);

  std::vector<testing::ZipEntry> read = testing::read_zip(on_disk);
  // This must be an ASSERT, because the loop below indexes `read` by the size of `entries`.
  ASSERT_EQ(read.size(), entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(read[i].name, entries[i].name);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing megabytes of noise; the entry
    // name is printed instead.
    EXPECT_TRUE(read[i].bytes == entries[i].bytes) << entries[i].name;
    // The empty entry was added with fast_deflate, so it too must read back as not stored.
    EXPECT_EQ(read[i].stored, entries[i].method == ZipWriter::Method::store) << entries[i].name;
  }
  expect_unzip_accepts(dir / "out.zip");
}

// Past 65,535 entries the count lives in the zip64 end records.
TEST(ZipWriter, MoreEntriesThanTheClassicCountHolds) {
  testing::TempDir dir;
  ZipWriter zip = ZipWriter::to_file(dir / "many.zip").value();
  const int count = 70'000;
  for (int i = 0; i < count; ++i)
    ASSERT_TRUE(zip.add("p" + std::to_string(i) + ".md", "# " + std::to_string(i) + "\n",
                        ZipWriter::Method::fast_deflate)
                    .ok());
  ASSERT_TRUE(zip.finish_to_file().ok());
  std::vector<testing::ZipEntry> read =
      testing::read_zip(read_file(dir / "many.zip", 64 << 20).value());
  ASSERT_EQ(read.size(), static_cast<size_t>(count));
  // Names run from p0 to p69999, so the last one shows that the tail of the directory was read and
  // kept its order.
  EXPECT_EQ(read.back().name, "p69999.md");
  EXPECT_EQ(read.back().bytes, "# 69999\n");
  expect_unzip_accepts(dir / "many.zip");
}

TEST(ZipWriter, AnArchiveLeftUnfinishedLeavesNoFile) {
  testing::TempDir dir;
  {
    // The inner scope destroys the writer before the folder is checked, with no finish call made.
    ZipWriter zip = ZipWriter::to_file(dir / "dropped.zip").value();
    ASSERT_TRUE(zip.add("a.md", noise(2 * 1024 * 1024)).ok());
    EXPECT_FALSE(zip.add_file("b.md", dir / "missing").ok());
  }
  // The whole folder must be empty, so a leftover under some other name would fail the test as
  // well.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
}  // namespace quirlo
