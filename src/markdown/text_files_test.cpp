/*
 * Checks how text files are opened and saved by writing real bytes into temporary folders and
 * comparing what comes back. Opening is held to the decoded text, encoding, line-ending style,
 * size and time it reports; saving is held to the exact bytes left on disk and to the absence of
 * leftover temporaries. The time and hash from one open or save feed a later save as its expected
 * state, which is how conflicts are provoked. The last test sends the same steps as JSON through
 * the command dispatcher and watches which paths are queued for reindexing.
 */
#include "markdown/text_files.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>

#include "markdown/local_markdown.h"
#include "markdown/markdown.h"
#include "markdown/text_encoding.h"
#include "support/command_harness.h"
#include "support/temp_dir.h"

namespace quirlo {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

// Counts files, links and subfolders directly inside the folder, without descending. A temporary
// sibling left behind by a save shows up as one entry too many.
size_t entry_count(const fs::path& folder) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(folder), {}));
}

TEST(DetectLineEnding, Table) {
  // The ties fix the precedence: one "\r" against one "\n" gives "LF", and one break of each kind
  // gives "CRLF". A "\r\n" must count once, as CRLF only; if its "\n" counted too, the third row
  // would have three "\n" against two "\r\n" and come out as "LF".
  const std::pair<std::string, std::string> cases[] = {
      {"", "LF"},        {"no break", "LF"},   {"a\r\nb\r\nc\nd", "CRLF"}, {"a\r\nb\nc\nd", "LF"},
      {"a\rb\nc", "LF"}, {"a\rb\rc\nd", "CR"}, {"a\r\nb\rc\nd", "CRLF"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(detect_line_ending(text), expected) << ::testing::PrintToString(text);
    EXPECT_EQ(normalize_line_breaks(text).find('\r'), std::string::npos);
  }
  // The pair has to be taken as a unit: the closing "\n\r\n" is two breaks, and turning the "\r"
  // into "\n" by itself would make it three.
  EXPECT_EQ(normalize_line_breaks("a\r\nb\rc\n\r\n"), "a\nb\nc\n\n");
}

TEST(OpenTextFile, EncodingsAndLineEndings) {
  TempDir dir;
  struct Case {
    std::string bytes;
    std::optional<std::string> encoding;
    std::string content;
    std::string detected;
    std::string line_ending;
    bool had_errors;
  };
  // Strings holding zero bytes are given a length, because construction from a bare literal stops
  // at the first zero. The marked UTF-16 literal is split after "\xFE", since the "a" that follows
  // would be read as one more hex digit. In "a\x81\xFF", 0x81 has no Windows-1252 character, so
  // the text falls back to UTF-8 with both bytes shown as U+FFFD. Three zero bytes with GBK named
  // are decoded, not refused as binary.
  const Case cases[] = {
      {"", std::nullopt, "", "UTF-8", "LF", false},
      {"one\r\ntwo\r\n", std::nullopt, "one\ntwo\n", "UTF-8", "CRLF", false},
      {"\xD6\xD0\xCE\xC4\n", std::nullopt, "中文\n", "GBK", "LF", false},
      {"a\rb\rc", std::nullopt, "a\nb\nc", "UTF-8", "CR", false},
      {"\xEF\xBB\xBFx\r\n", std::nullopt, "x\n", "UTF-8 BOM", "CRLF", false},
      {std::string("\xFF\xFE"
                   "a\0\r\0\n\0",
                   8),
       std::nullopt, "a\n", "UTF-16 LE", "CRLF", false},
      {std::string("\0\0\0", 3), "GBK", std::string("\0\0\0", 3), "GBK", "LF", false},
      {"ok\xFF", std::nullopt, "ok\xC3\xBF", "Windows-1252", "LF", false},  // a guess
      {"a\x81\xFF", std::nullopt, "a\xEF\xBF\xBD\xEF\xBF\xBD", "UTF-8", "LF", true},
      {std::string("a\0\r\0\n\0", 6), std::nullopt, "a\n", "UTF-16 LE", "CRLF", false},
      {"\xD6\xD0", "", "中", "GBK", "LF", false},  // an empty name means none
  };
  for (const Case& c : cases) {
    write_text(dir / "f.txt", c.bytes);
    Result<TextFileContent> opened = open_text_file((dir / "f.txt").string(), c.encoding);
    ASSERT_TRUE(opened.ok()) << opened.error().text();
    EXPECT_EQ(opened->content, c.content);
    EXPECT_EQ(opened->encoding, c.detected);
    EXPECT_EQ(opened->line_ending, c.line_ending);
    EXPECT_EQ(opened->had_errors, c.had_errors);
    // The size counts bytes on disk, not decoded text: the "UTF-8 BOM" row has 6 bytes while its
    // content "x\n" has 2.
    EXPECT_EQ(opened->size, c.bytes.size());
    EXPECT_EQ(opened->file_name, "f.txt");
    EXPECT_EQ(opened->modified_ms, modified_ms(dir / "f.txt"));
  }
}

TEST(OpenTextFile, Refusals) {
  TempDir dir;
  // The zeros here and in zeros.bin stand at offsets 2 and 3, one even and one odd, which ASCII
  // text in UTF-16 never shows. In "a\0b\0" they stand at 1 and 3 only, the pattern of
  // little-endian text.
  write_text(dir / "binary.bin", std::string("MZ\0\0", 4));
  write_text(dir / "utf16-no-mark.txt", std::string("a\0b\0", 4));
  write_text(dir / "zeros.bin", std::string("ab\0\0cd", 6));
  // Opening a pipe for reading normally blocks until a writer appears, so the kind of file has to
  // be checked first; otherwise this row would hang instead of failing.
  ASSERT_EQ(::mkfifo((dir / "pipe.txt").c_str(), 0600), 0);
  std::string missing = (dir / "missing.txt").string();
  struct Case {
    std::string path;
    std::string error;
  };
  // Paths are cleaned before use: a pair of quotes is an empty path, the missing file's message
  // shows its path without the quotes it was sent with, and a folder is recognized despite its
  // trailing "/".
  const Case cases[] = {
      {"  \"\"  ", "Validation error: 文件路径为空"},
      {"\"" + missing + "\"", "Not found: 文件不存在或已被移动：" + missing},
      {dir.path().string() + "/", "Validation error: 这不是一个文件"},
      {(dir / "pipe.txt").string(), "Validation error: 这不是一个文件"},
      {(dir / "binary.bin").string(),
       "Validation error: BINARY: 这是二进制文件，不能用文本方式打开"},
      {(dir / "zeros.bin").string(),
       "Validation error: BINARY: 这是二进制文件，不能用文本方式打开"},
  };
  for (const Case& c : cases) {
    Result<TextFileContent> opened = open_text_file(c.path, std::nullopt);
    ASSERT_FALSE(opened.ok()) << c.path;
    EXPECT_EQ(opened.error().text(), c.error);
  }
  EXPECT_EQ(open_text_file((dir / "utf16-no-mark.txt").string(), "UTF-16 LE")->content, "ab");
  // UTF-16 without a mark is told by its zero bytes and opens as text.
  Result<TextFileContent> utf16 = open_text_file((dir / "utf16-no-mark.txt").string(), {});
  ASSERT_TRUE(utf16.ok());
  EXPECT_EQ(utf16->encoding, "UTF-16 LE");
  EXPECT_EQ(utf16->content, "ab");
}

TEST(OpenTextFile, SizeLimit) {
  TempDir dir;
  // The limit is inclusive: 20971520 bytes open and 20971521 are refused. One byte over disappears
  // in rounding, which is why the message below reads 20.0 MB.
  write_text(dir / "limit.log", std::string(kMaxTextFileBytes, 'a'));
  Result<TextFileContent> at_limit = open_text_file((dir / "limit.log").string(), std::nullopt);
  ASSERT_TRUE(at_limit.ok());
  EXPECT_EQ(at_limit->size, kMaxTextFileBytes);
  write_text(dir / "over.log", std::string(kMaxTextFileBytes + 1, 'a'));
  Result<TextFileContent> over = open_text_file((dir / "over.log").string(), std::nullopt);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().text(),
            "Validation error: 文件太大（20.0 MB），编辑器最多打开 20 MB 的文件");
}

TEST(SaveTextFile, WritesEncodingAndLineEnding) {
  TempDir dir;
  struct Case {
    std::string content;
    std::string encoding;
    std::string line_ending;
    std::string bytes;
  };
  // Breaks are normalized before the requested style is applied, so mixed input comes out uniform:
  // "a\r\nb\nc" becomes "a\nb\nc" and then "a\r\nb\r\nc". The UTF-16 row gets a mark and two bytes
  // for each of "x", "\r" and "\n", 8 bytes in total.
  const Case cases[] = {
      {"a\nb", "UTF-8", "LF", "a\nb"},
      {"a\r\nb\nc", "UTF-8", "CRLF", "a\r\nb\r\nc"},  // never "\r\r\n"
      {"a\nb", "UTF-8", "crlf", "a\nb"},              // spelled in lower case: LF
      {"a\r\nb", "UTF-8", "CR", "a\rb"},
      {"x", "UTF-8 BOM", "LF", "\xEF\xBB\xBFx"},
      {"x\n", "UTF-16 LE", "CRLF", std::string("\xFF\xFEx\0\r\0\n\0", 8)},
      {"中\n", "GBK", "LF", "\xD6\xD0\n"},
  };
  for (const Case& c : cases) {
    // The first row creates the file and the later ones replace it; without an expected time no
    // conflict test stands in the way.
    Result<TextFileSaveResult> saved = save_text_file((dir / "notes.txt").string(), c.content,
                                                      c.encoding, c.line_ending, std::nullopt);
    ASSERT_TRUE(saved.ok()) << saved.error().text();
    EXPECT_EQ(read_text(dir / "notes.txt"), c.bytes);
    EXPECT_EQ(saved->size, c.bytes.size());
    // The time a save returns must be the one an open would report, because the editor passes it
    // on as the expected time of its next save.
    EXPECT_EQ(saved->modified_ms,
              open_text_file((dir / "notes.txt").string(), c.encoding)->modified_ms);
    EXPECT_EQ(entry_count(dir.path()), 1u);  // no temporary sibling is left
  }
}

TEST(SaveTextFile, FailuresLeaveTheFileAlone) {
  TempDir dir;
  fs::path file = dir / "notes.txt";
  write_text(file, "old");
  uint64_t stamp = modified_ms(file);
  struct Case {
    std::string path;
    std::string encoding;
    std::optional<uint64_t> expected_ms;
    std::string error;
  };
  // The same text is sent for all rows; its emoji matters to the GBK row, which cannot encode it.
  // The conflict row expects stamp + 1, and the error carries the file's real time, stamp, not the
  // expected one.
  const Case cases[] = {
      {file.string(), "GBK", std::nullopt,
       "Validation error: 文件里有 GBK 编码无法保存的字符（例如表情符号），请把编码改为 UTF-8 "
       "后再保存"},
      {file.string(), "latin1", std::nullopt, "Validation error: 不支持的编码：latin1"},
      {file.string(), "UTF-8", stamp + 1, "Conflict: " + std::to_string(stamp)},
      {"  \"\" ", "UTF-8", std::nullopt, "Validation error: 文件路径为空"},
  };
  for (const Case& c : cases) {
    Result<TextFileSaveResult> saved =
        save_text_file(c.path, "new 😀", c.encoding, "LF", c.expected_ms);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().text(), c.error);
    EXPECT_EQ(read_text(file), "old");
    EXPECT_EQ(entry_count(dir.path()), 1u);
  }
  // A save does not create parent folders: the temporary belongs beside the target, so without
  // that folder there is nowhere to write it.
  Result<TextFileSaveResult> no_folder =
      save_text_file((dir / "missing" / "x.txt").string(), "x", "UTF-8", "LF", std::nullopt);
  ASSERT_FALSE(no_folder.ok());
  EXPECT_EQ(no_folder.error().kind(), ErrorKind::Io);
  // A folder standing where the file should go: the rename fails and nothing is left behind.
  fs::create_directories(dir / "blocked" / "inside");
  Result<TextFileSaveResult> blocked =
      save_text_file((dir / "blocked").string(), "x", "UTF-8", "LF", std::nullopt);
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error().kind(), ErrorKind::Io);
  // The two entries are notes.txt and the blocked folder itself; "inside" lies one level down and
  // is not counted.
  EXPECT_EQ(entry_count(dir.path()), 2u);

  // The current stamp, 0 and none all pass the conflict test.
  for (std::optional<uint64_t> expected :
       {std::optional<uint64_t>(stamp), std::optional<uint64_t>(0), std::optional<uint64_t>()}) {
    // The current stamp has to be tried first, because this save replaces the file and may give it
    // a new time. The other two need no matching time: 0 is what modified_ms gives for an unknown
    // time, and none asks for no test.
    EXPECT_TRUE(save_text_file(file.string(), "old", "UTF-8", "LF", expected).ok());
  }
}

TEST(SaveTextFile, FollowsLinksAndKeepsTheMode) {
  TempDir dir;
  write_text(dir / "real.txt", "old");
  ::chmod((dir / "real.txt").c_str(), 0640);
  // The target is relative, so it resolves against the folder holding the link, not the working
  // directory.
  fs::create_symlink("real.txt", dir / "link.txt");
  // Renaming a temporary onto the link's own path would replace the link with a regular file and
  // leave real.txt at "old". The link must therefore be resolved before the target is replaced.
  ASSERT_TRUE(save_text_file((dir / "link.txt").string(), "new", "UTF-8", "LF", std::nullopt).ok());
  EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
  EXPECT_EQ(read_text(dir / "real.txt"), "new");
  struct stat st {};
  ASSERT_EQ(::stat((dir / "real.txt").c_str(), &st), 0);
  // A replacement file starts with its own mode, commonly 0600 or 0644, so 0640 shows that the old
  // file's mode was carried over.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(entry_count(dir.path()), 2u);
}

TEST(SaveTextFile, ConcurrentSavesNeverShareATemporaryFile) {
  TempDir dir;
  std::string path = (dir / "shared.txt").string();
  std::vector<std::thread> writers;
  std::mutex failures_mutex;
  std::vector<std::string> failures;
  for (int writer = 0; writer < 8; ++writer) {
    // The writer number is captured by value, since the loop variable changes while the threads
    // run; the rest is shared by reference and outlives them through the joins below.
    writers.emplace_back([&, writer] {
      // Every writer fills its text with one letter, "a" to "h", so bytes from two writers in one
      // file can be told apart. With 25 rounds for each of 8 writers, 200 saves compete for the
      // same path.
      std::string content(4096, static_cast<char>('a' + writer));
      for (int round = 0; round < 25; ++round) {
        Result<TextFileSaveResult> saved =
            save_text_file(path, content, "UTF-8", "LF", std::nullopt);
        if (!saved.ok()) {
          std::lock_guard lock(failures_mutex);
          failures.push_back(saved.error().text());
        }
      }
    });
  }
  // After the joins no thread touches the failures any more, so they are read without the lock.
  // The message operand is evaluated only when the check fails, so front() is not called on an
  // empty vector.
  for (std::thread& writer : writers) writer.join();
  EXPECT_TRUE(failures.empty()) << failures.front();
  std::string final_content = read_text(dir / "shared.txt");
  // Full length plus a single distinct letter means the file is one whole save. A shared temporary
  // could leave a cut text or a mixture of letters.
  ASSERT_EQ(final_content.size(), 4096u);
  EXPECT_EQ(std::set<char>(final_content.begin(), final_content.end()).size(), 1u);  // one writer's
  EXPECT_EQ(entry_count(dir.path()), 1u);
}

// Another program replaced the file and kept its modification time: the size or the content
// tells the save, which leaves that program's bytes alone; the file as the editor knows it saves.
TEST(SaveTextFile, ReplacementThatKeptTheTimeIsAConflict) {
  TempDir dir;
  const fs::path file = dir / "notes.txt";
  write_text(file, "abc");
  Result<TextFileContent> opened = open_text_file(file.string(), std::nullopt);
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(opened->content_hash, sha256_hex("abc"));
  // The full timestamps are kept, because modified_ms is cut to milliseconds and could not restore
  // the time exactly.
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  const ExpectedContent known{opened->size, opened->content_hash};
  // "xyz" has the same 3 bytes in size as "abc", so only the hash can reveal it; "longer text"
  // already differs in size.
  for (const std::string replaced : {"xyz", "longer text"}) {
    SCOPED_TRACE(replaced);
    write_text(file, replaced);
    const struct timespec kept[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), kept, 0), 0);
    // Makes sure the time alone would let the save through, so that a conflict can come only from
    // the size or the hash.
    ASSERT_EQ(modified_ms(file), opened->modified_ms);
    Result<TextFileSaveResult> saved =
        save_text_file(file.string(), "mine", "UTF-8", "LF", opened->modified_ms, known);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().text(), "Conflict: " + std::to_string(opened->modified_ms));
    EXPECT_EQ(read_text(file), replaced);
  }
  // With the original bytes and time restored, the same expectations match again: having been
  // rewritten in between is no conflict in itself.
  write_text(file, "abc");
  const struct timespec kept[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), kept, 0), 0);
  Result<TextFileSaveResult> saved =
      save_text_file(file.string(), "mine", "UTF-8", "LF", opened->modified_ms, known);
  ASSERT_TRUE(saved.ok()) << saved.error().text();
  EXPECT_EQ(saved->content_hash, sha256_hex("mine"));
  EXPECT_EQ(to_json(*saved)["contentHash"], sha256_hex("mine"));
}

// A save killed midway leaves its write sibling: the next open or save of that file removes it,
// in the plain-text editor and for a local Markdown file alike. A sibling newer than this process
// (a save in progress) stays, and so do other files' siblings.
TEST(SaveTextFile, SweepsTheTemporariesAKilledSaveLeft) {
  using Step = std::function<bool(const std::string&)>;
  const std::pair<std::string, Step> steps[] = {
      {"open text", [](const std::string& p) { return open_text_file(p, std::nullopt).ok(); }},
      {"save text",
       [](const std::string& p) {
         return save_text_file(p, "new", "UTF-8", "LF", std::nullopt).ok();
       }},
      {"open Markdown", [](const std::string& p) { return open_local_markdown_file(p).ok(); }},
      {"save Markdown",
       [](const std::string& p) {
         LocalMarkdownSave save;
         save.file_path = p;
         save.raw_markdown = "new";
         return save_local_markdown_file(save).ok();
       }},
  };
  for (const auto& [name, step] : steps) {
    SCOPED_TRACE(name);
    // A new folder for every step, as the sweep of the previous one would otherwise have removed
    // the leftover already.
    TempDir dir;
    const fs::path file = dir / "note.md";
    write_text(file, "old");
    const fs::path killed = dir / "note.md.quirlo-tmp-0123456789ab";
    // Has the same name pattern as the killed save's file, the target's name, ".quirlo-tmp-" and
    // twelve hex digits, so only its age can spare it. It keeps the time of its writing, which is
    // after this process started.
    const fs::path in_progress = dir / "note.md.quirlo-tmp-ba9876543210";
    const fs::path other = dir / "other.md.quirlo-tmp-0123456789ab";
    for (const fs::path& temporary : {killed, in_progress, other}) write_text(temporary, "cut");
    // A time long before this process started. It is also given to the other file's sibling, so
    // that one survives because of its name and not its age.
    const struct timeval before_start[2] = {{1600000000, 0}, {1600000000, 0}};
    ASSERT_EQ(::utimes(killed.c_str(), before_start), 0);
    ASSERT_EQ(::utimes(other.c_str(), before_start), 0);
    ASSERT_TRUE(step(file.string()));
    EXPECT_FALSE(fs::exists(killed));
    EXPECT_TRUE(fs::exists(in_progress));
    EXPECT_TRUE(fs::exists(other));
  }
}

TEST(SaveTextFile, RefusesToReplaceUndecodableBytes) {
  TempDir dir;
  fs::path file = dir / "mixed.txt";
  // Neither UTF-8 nor GBK, and 0x81 is no Windows-1252 text.
  const std::string original = "caf\xE9 \xD6\xD0 \x81 end";
  write_text(file, original);
  Result<TextFileContent> opened = open_text_file(file.string(), std::nullopt);
  ASSERT_TRUE(opened.ok());
  ASSERT_TRUE(opened->had_errors);
  // All three encodings can represent U+FFFD, so encoding the text would succeed and the original
  // bytes would be lost. The refusal has to come from comparing with what the file holds.
  for (std::string encoding : {"UTF-8", "GB18030", "UTF-8 BOM"}) {
    // The expected time is current, so the error is a validation error about undecodable bytes and
    // not a conflict.
    Result<TextFileSaveResult> saved = save_text_file(file.string(), opened->content, encoding,
                                                      opened->line_ending, opened->modified_ms);
    ASSERT_FALSE(saved.ok()) << encoding;
    EXPECT_EQ(saved.error().kind(), ErrorKind::Validation);
    EXPECT_NE(saved.error().message().find("无法解码"), std::string::npos);
    EXPECT_EQ(read_text(file), original);
  }
  // Saving elsewhere keeps the text as shown; replacing every U+FFFD is the user's own choice.
  EXPECT_TRUE(
      save_text_file((dir / "copy.txt").string(), opened->content, "UTF-8", "LF", std::nullopt)
          .ok());
  EXPECT_TRUE(save_text_file(file.string(), "clean", "UTF-8", "LF", std::nullopt).ok());

  // A U+FFFD that the file really holds saves normally.
  write_text(dir / "real.txt", "real \xEF\xBF\xBD here");
  // The bytes EF BF BD are valid UTF-8 for U+FFFD, so they decode without errors. Finding that
  // character in the text is therefore not enough reason to refuse a save.
  Result<TextFileContent> real = open_text_file((dir / "real.txt").string(), std::nullopt);
  ASSERT_FALSE(real->had_errors);
  EXPECT_TRUE(save_text_file((dir / "real.txt").string(), real->content + "!", "UTF-8", "LF",
                             real->modified_ms)
                  .ok());
}

TEST(TextFileCommands, OpenAndSaveThroughTheDispatcher) {
  std::mutex reindexed_mutex;
  std::vector<std::string> reindexed;
  testing::CommandHarness harness([&](Dispatcher& dispatcher, WorkspaceHooks&) {
    register_text_file_commands(dispatcher, [&](std::vector<std::string> paths) {
      std::lock_guard lock(reindexed_mutex);
      reindexed.insert(reindexed.end(), paths.begin(), paths.end());
    });
  });
  TempDir dir;
  write_text(dir / "a.txt", "one\r\ntwo");
  // Padded and quoted on purpose: the commands have to clean the path themselves, and the answer's
  // filePath must come back without either.
  std::string sent = "  \"" + (dir / "a.txt").string() + "\"  ";

  testing::Answer opened =
      harness.call("open_text_file", Json{{"path", sent}, {"encoding", nullptr}});
  ASSERT_TRUE(opened.ok) << opened.error;
  // Comparing whole dumps also catches an extra or missing key. The time cannot be known
  // beforehand, so it is taken from the answer itself; the size 8 counts "\r\n" as two bytes
  // although the content shows one break.
  EXPECT_EQ(opened.value.dump(), Json({{"filePath", (dir / "a.txt").string()},
                                       {"fileName", "a.txt"},
                                       {"content", "one\ntwo"},
                                       {"encoding", "UTF-8"},
                                       {"encodingStatus", "detected"},
                                       {"lineEnding", "CRLF"},
                                       {"size", 8},
                                       {"modifiedMs", opened.value["modifiedMs"]},
                                       {"contentHash", sha256_hex("one\r\ntwo")},
                                       {"hadErrors", false}})
                                     .dump());

  testing::Answer saved =
      harness.call("save_text_file", Json{{"path", sent},
                                          {"content", "three"},
                                          {"encoding", "UTF-16 BE"},
                                          {"lineEnding", "CRLF"},
                                          {"expectedModifiedMs", opened.value["modifiedMs"]},
                                          {"expectedHash", opened.value["contentHash"]}});
  ASSERT_TRUE(saved.ok) << saved.error;
  // The same time with other content is another program's file.
  testing::Answer stale =
      harness.call("save_text_file", Json{{"path", sent},
                                          {"content", "four"},
                                          {"encoding", "UTF-8"},
                                          {"lineEnding", "LF"},
                                          {"expectedModifiedMs", saved.value["modifiedMs"]},
                                          {"expectedHash", opened.value["contentHash"]}});
  ASSERT_FALSE(stale.ok);
  EXPECT_TRUE(stale.error.starts_with("Conflict: ")) << stale.error;
  // Two bytes of mark and two for each of the five letters of "three"; the CRLF style adds nothing
  // to a text without breaks.
  EXPECT_EQ(saved.value["size"], 12);
  EXPECT_EQ(read_text(dir / "a.txt"), std::string("\xFE\xFF\0t\0h\0r\0e\0e", 12));
  // One entry, from the successful save: neither the open nor the conflicting save queued
  // anything. The path is passed on exactly as sent, quotes and spaces included.
  EXPECT_EQ(reindexed, std::vector<std::string>{sent});

  testing::Answer missing = harness.call("save_text_file", Json{{"path", sent}, {"content", "x"}});
  ASSERT_FALSE(missing.ok);
  EXPECT_EQ(missing.error,
            "invalid args `encoding` for command `save_text_file`: command save_text_file missing "
            "required key encoding");
  EXPECT_EQ(reindexed.size(), 1u);  // a failed save queues nothing
}

}  // namespace
}  // namespace quirlo
