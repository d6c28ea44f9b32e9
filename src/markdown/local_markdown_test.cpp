/*
 * Exercises opening and saving Markdown files on disk by comparing exact bytes, answers and error
 * texts. The usual path is to write known bytes into a fresh temporary folder, open or save the
 * file through the functions of local_markdown.h, then read the file again, so that a refused save
 * is shown to have changed nothing. Encodings, conflicts, links, kept copies and the image cap
 * each have their own test. The last test sends the same work through the command dispatcher and
 * also checks which paths reach the re-indexing callback.
 */
#include "markdown/local_markdown.h"

#include <gtest/gtest.h>

#include <mutex>

#include <sys/stat.h>

#include "markdown/text_encoding.h"
#include "markdown/text_scan.h"
#include "support/command_harness.h"
#include "support/temp_dir.h"

namespace quirlo {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

// Uses one string as both the inline HTML and the plain text, so it suits only text without
// markup. Id, props and sort order keep their defaults.
SaveBlockItem item(const std::string& type, const std::string& content) {
  SaveBlockItem result;
  result.block_type = type;
  result.content = content;
  result.plain_text = content;
  return result;
}

TEST(OpenLocalMarkdown, PathsAndErrors) {
  TempDir dir;
  write_text(dir / "notes.md", "Body\n");
  // The path as a user may paste it: spaces outside, quotes inside them and a trailing slash. All
  // of these must be gone from the answer's file_path.
  Result<LocalMarkdownFile> quoted =
      open_local_markdown_file(" \"" + (dir / "notes.md").string() + "/\" ");
  ASSERT_TRUE(quoted.ok()) << quoted.error().text();
  EXPECT_EQ(quoted->file_path, (dir / "notes.md").string());
  // The text has no "# " line, so the title comes from the file name without ".md".
  EXPECT_EQ(quoted->title, "notes");

  // Once spaces and quotes are removed nothing is left, and this is a validation error rather than
  // a file that was not found.
  Result<LocalMarkdownFile> empty = open_local_markdown_file(" \"\" ");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().text(), "Validation error: File path is empty");
  // A folder exists on disk but is not a file to read, so it is answered like a missing one.
  Result<LocalMarkdownFile> folder = open_local_markdown_file(dir.path().string());
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error().text(), "Not found: Markdown file not found: " + dir.path().string());
}

TEST(OpenLocalMarkdown, BlocksTimesAndIds) {
  TempDir dir;
  write_text(dir / "plan.md", "# Plan\r\n\r\nOne\r\n\r\nTwo\r\n");
  // The same unchanged file is opened twice to tell what depends on the file (contents, times)
  // from what is made anew at each open (block ids).
  Result<LocalMarkdownFile> first = open_local_markdown_file((dir / "plan.md").string());
  Result<LocalMarkdownFile> second = open_local_markdown_file((dir / "plan.md").string());
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(first->title, "Plan");
  EXPECT_EQ(first->markdown, "# Plan\r\n\r\nOne\r\n\r\nTwo\r\n");  // line endings as in the file
  EXPECT_EQ(first->updated_at, file_time_text(dir / "plan.md"));
  ASSERT_FALSE(first->blocks.empty());
  // This has to stop the test on a mismatch, because the loop below uses the index of the first
  // list in the second one.
  ASSERT_EQ(first->blocks.size(), second->blocks.size());
  for (size_t i = 0; i < first->blocks.size(); ++i) {
    const Block& block = first->blocks[i];
    EXPECT_EQ(block.page_id, "local:" + (dir / "plan.md").string());
    EXPECT_EQ(block.sort_order, static_cast<int64_t>(i));
    // Blocks of a local file have no times of their own; both take the file's modification time.
    EXPECT_EQ(block.created_at, first->updated_at);
    EXPECT_EQ(block.updated_at, first->updated_at);
    EXPECT_NE(block.id, second->blocks[i].id);
    EXPECT_EQ(block.content, second->blocks[i].content);
  }
}

// Each case opens a file, checks how its encoding was settled, then saves new text and compares
// the bytes on disk. The save either keeps the file's encoding, writes the chosen one, or is
// refused.
TEST(LocalMarkdownEncodings, OpenAndSaveKeepTheFile) {
  struct Case {
    std::string name;
    std::string bytes;                  // the file on disk
    std::string opened;                 // the Markdown text the page sees
    std::string encoding;               // as the open names it
    std::string status;                 // and how it was settled
    std::optional<std::string> chosen;  // the encoding the save names, if any
    std::string saved_text;             // what the page saves
    std::string expected_file;          // the bytes on disk afterwards; empty: refused, unchanged
  };
  // The bytes come from encode_text, so the table can show readable text. These are two characters
  // of two bytes each.
  std::string gbk_hello = *encode_text("你好", kGbk);
  std::string gbk_saved = *encode_text("再见\n", kGbk);
  std::string sjis_saved = *encode_text("再見\n", kShiftJis);
  std::string utf16_saved = *encode_text("b\r\n", kUtf16Le);
  // In "unknown" the two bytes that fit no encoding each open as U+FFFD, and the guess alone does
  // not permit a save. In "gbk_cannot_hold" the encoding is chosen, but GBK has no code for the
  // emoji. In "not_a_name" the choice fails because "gbk" is not spelled like the name "GBK".
  const Case cases[] = {
      {"utf8_mark",
       "\xEF\xBB\xBF# T\n",
       "# T\n",
       "UTF-8 BOM",
       "detected",
       {},
       "x\n",
       "\xEF\xBB\xBFx\n"},
      // Two characters are too few to be sure of: the guess is not written over, the user's
      // choice is, and a choice may also read the file in another encoding.
      {"gbk_guessed", gbk_hello, "你好", "GBK", "guessed", {}, "再见\n", ""},
      {"gbk_chosen", gbk_hello, "你好", "GBK", "guessed", "GBK", "再见\n", gbk_saved},
      {"sjis_chosen", gbk_hello, "你好", "GBK", "guessed", "Shift_JIS", "再見\n", sjis_saved},
      {"utf16",
       *encode_text("a\r\n", kUtf16Le),
       "a\r\n",
       "UTF-16 LE",
       "detected",
       {},
       "b\r\n",
       utf16_saved},
      {"unknown", "a\x81\xFF", "a\xEF\xBF\xBD\xEF\xBF\xBD", "UTF-8", "guessed", {}, "x", ""},
      {"gbk_cannot_hold", gbk_hello, "你好", "GBK", "guessed", "GBK", "😀", ""},
      {"not_a_name", gbk_hello, "你好", "GBK", "guessed", "gbk", "x", ""},
  };
  TempDir dir;
  for (const Case& test : cases) {
    fs::path file = dir / (test.name + ".md");
    write_text(file, test.bytes);
    Result<LocalMarkdownFile> opened = open_local_markdown_file(file.string());
    ASSERT_TRUE(opened.ok()) << test.name;
    EXPECT_EQ(opened->markdown, test.opened) << test.name;
    EXPECT_EQ(opened->encoding, test.encoding) << test.name;
    EXPECT_EQ(opened->encoding_status, test.status) << test.name;

    // No expected time is given, so a refusal below can come only from the encoding and not from a
    // conflict.
    LocalMarkdownSave save{file.string(), std::nullopt, test.saved_text, std::nullopt};
    save.encoding = test.chosen;
    Result<LocalMarkdownFile> saved = save_local_markdown_file(save);
    // An empty expected_file stands for a refusal, so this table cannot describe a save that
    // empties its file.
    if (test.expected_file.empty()) {
      ASSERT_FALSE(saved.ok()) << test.name;
      EXPECT_TRUE(saved.error().text().starts_with("Validation error: ")) << saved.error().text();
      // Each refusal tells the user, in Chinese, that the encoding is why.
      EXPECT_NE(saved.error().message().find("编码"), std::string::npos) << saved.error().text();
      EXPECT_EQ(read_text(file), test.bytes) << test.name;
    } else {
      ASSERT_TRUE(saved.ok()) << test.name << ": " << saved.error().text();
      // The answer holds the text without a byte order mark: for "utf8_mark" it is "x\n", while
      // the file on disk begins with the three mark bytes.
      EXPECT_EQ(saved->markdown, test.saved_text) << test.name;
      // After a save the answer names the encoding written. For "sjis_chosen" that is Shift_JIS,
      // although the file was opened as GBK.
      EXPECT_EQ(saved->encoding, test.chosen.value_or(test.encoding)) << test.name;
      EXPECT_EQ(saved->encoding_status, test.chosen ? "chosen" : "detected") << test.name;
      EXPECT_EQ(read_text(file), test.expected_file) << test.name;
    }
  }
}

TEST(LocalMarkdownEncodings, OpenInAChosenEncoding) {
  TempDir dir;
  fs::path file = dir / "tokyo.md";
  // Two characters are again too few for a sure guess, so the encoding named by the caller has to
  // settle the reading.
  std::string sjis = *encode_text("東京", kShiftJis);
  write_text(file, sjis);
  Result<LocalMarkdownFile> chosen = open_local_markdown_file(file.string(), "Shift_JIS");
  ASSERT_TRUE(chosen.ok());
  EXPECT_EQ(chosen->markdown, "東京");
  EXPECT_EQ(chosen->encoding, "Shift_JIS");
  EXPECT_EQ(chosen->encoding_status, "chosen");
  // A common alias is refused too; the name must be spelled as in the list of encodings, and the
  // message repeats what was sent.
  Result<LocalMarkdownFile> bogus = open_local_markdown_file(file.string(), "sjis");
  ASSERT_FALSE(bogus.ok());
  EXPECT_EQ(bogus.error().text(), "Validation error: 不支持的编码：sjis");
  // Reading it in an encoding its bytes do not fit says so; text with U+FFFD is then not
  // written over those bytes.
  Result<LocalMarkdownFile> wrong = open_local_markdown_file(file.string(), "UTF-8");
  // A bad fit is not a failed open: the page still gets text, with had_errors set to warn that it
  // does not stand for all the bytes.
  ASSERT_TRUE(wrong.ok());
  EXPECT_TRUE(wrong->had_errors);
  EXPECT_EQ(local_markdown_file_to_json(*wrong)["hadErrors"], true);
  LocalMarkdownSave save{file.string(), std::nullopt, wrong->markdown + "x", std::nullopt};
  // Naming the encoding normally permits a write, but not here, where the text carries replacement
  // characters from the failed reading.
  save.encoding = "UTF-8";
  ASSERT_FALSE(save_local_markdown_file(save).ok());
  EXPECT_EQ(read_text(file), sjis);
}

TEST(SaveLocalMarkdown, ContentChoice) {
  TempDir dir;
  // Neither "a" nor "b" exists yet, so the first save also has to create the folders.
  std::string path = (dir / "a" / "b" / "new.md").string();
  SaveBlockItems items = {item("paragraph", "From blocks")};

  // Both blocks and raw text are given, and the raw text must win. The expected time is far in the
  // past, which would be a conflict if the file existed.
  Result<LocalMarkdownFile> raw = save_local_markdown_file(
      {path, items, std::string("# Raw\r\nText"), std::string("2000-01-01T00:00:00+00:00")});
  ASSERT_TRUE(raw.ok()) << raw.error().text();  // a new file is never a conflict
  // Raw text is written byte for byte: the "\r\n" stays and no line feed is added at the end.
  EXPECT_EQ(read_text(path), "# Raw\r\nText");
  EXPECT_EQ(raw->title, "Raw");
  EXPECT_EQ(raw->updated_at, file_time_text(path));

  // The time answered by one save is the expected time of the next, as when a page saves
  // repeatedly.
  Result<LocalMarkdownFile> blocks = save_local_markdown_file({path, items, {}, raw->updated_at});
  ASSERT_TRUE(blocks.ok()) << blocks.error().text();
  EXPECT_EQ(read_text(path), "From blocks\n");

  // Three ways of having no content: no block list, an empty list and one blank paragraph. Each
  // must empty the file instead of failing or leaving the old text.
  for (const auto& none :
       {std::optional<SaveBlockItems>{}, std::optional<SaveBlockItems>{SaveBlockItems{}},
        std::optional(SaveBlockItems{item("paragraph", " ")})}) {
    Result<LocalMarkdownFile> empty = save_local_markdown_file({path, none, {}, {}});
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(read_text(path), "");
    // The answer needs at least one block for the editor to show. Without a list, or with an empty
    // one, that is a single empty paragraph; otherwise the count is that of the list sent, here
    // also 1.
    EXPECT_EQ(empty->blocks.size(), none && !none->empty() ? none->size() : 1u);
    EXPECT_EQ(empty->blocks.front().block_type, "paragraph");
  }
}

TEST(SaveLocalMarkdown, ConflictLeavesTheFile) {
  TempDir dir;
  write_text(dir / "n.md", "mine");
  // Read before the save, since the conflict message must carry the time the file has now, not the
  // outdated one sent.
  std::string current = file_time_text(dir / "n.md");
  Result<LocalMarkdownFile> saved =
      save_local_markdown_file({(dir / "n.md").string(),
                                {},
                                std::string("theirs"),
                                std::string("1999-01-01T00:00:00+00:00")});
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().text(), "Conflict: " + current);
  EXPECT_EQ(read_text(dir / "n.md"), "mine");

  // Saving cleans and checks the path as opening does; a lone quote between spaces counts as
  // empty.
  Result<LocalMarkdownFile> blank =
      save_local_markdown_file({" \" ", {}, std::string("x"), std::nullopt});
  ASSERT_FALSE(blank.ok());
  EXPECT_EQ(blank.error().text(), "Validation error: File path is empty");
}

TEST(SaveLocalMarkdown, FollowsLinkAndKeepsMode) {
  TempDir dir;
  write_text(dir / "real.md", "old");
  // An owner-only mode differs from what new files usually get, so a replacement file created with
  // default permissions would be noticed below.
  ASSERT_EQ(::chmod((dir / "real.md").c_str(), 0600), 0);
  fs::create_symlink(dir / "real.md", dir / "link.md");
  ASSERT_TRUE(
      save_local_markdown_file({(dir / "link.md").string(), {}, std::string("new"), {}}).ok());
  // The save goes through a temporary sibling. Moving that onto the link's own name would turn the
  // link into a regular file and leave real.md with the old text.
  EXPECT_TRUE(fs::is_symlink(dir / "link.md"));
  EXPECT_EQ(read_text(dir / "real.md"), "new");
  struct stat info {};
  ASSERT_EQ(::stat((dir / "real.md").c_str(), &info), 0);
  // The mask drops the file type bits, so only the permissions are compared.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // A folder where the file should be: the write fails as an I/O error.
  fs::create_directories(dir / "taken.md" / "inside");
  Result<LocalMarkdownFile> blocked =
      save_local_markdown_file({(dir / "taken.md").string(), {}, std::string("x"), {}});
  ASSERT_FALSE(blocked.ok());
  EXPECT_TRUE(blocked.error().text().starts_with("IO error: ")) << blocked.error().text();
}

TEST(SaveLocalMarkdown, KeepsTheTextASaveWouldReformat) {
  struct Case {
    std::string text;
    bool kept;
  };
  // The first four texts change when they are read into blocks and written again: an underlined
  // title, a nested list, a table with tight cells and a fence without a language. The last is
  // already in the form this program writes, so no copy is needed.
  const Case cases[] = {
      {"Title\n=====\n\nText\n", true},         {"- a\n  - b\n", true},
      {"|a|b|\n|-|-|\n|1|2|\n", true},          {"```\nplain\n```\n", true},
      {"# Title\n\nText\n\n- a\n- b\n", false},
  };
  for (const Case& c : cases) {
    // A new folder for each case, so that a "~" copy left by an earlier one cannot satisfy or
    // spoil the check for its existence.
    TempDir dir;
    const std::string path = (dir / "n.md").string();
    write_text(path, c.text);
    LocalMarkdownSave save{path, SaveBlockItems{item("paragraph", "new")}, {}, {}};
    save.keep_original = true;
    std::string kept;
    Result<LocalMarkdownFile> saved = save_local_markdown_file(save, &kept);
    ASSERT_TRUE(saved.ok()) << saved.error().text();
    EXPECT_EQ(read_text(path), "new\n");
    EXPECT_EQ(kept, c.kept ? path + "~" : "") << c.text;
    EXPECT_EQ(fs::exists(path + "~"), c.kept) << c.text;
    if (c.kept) EXPECT_EQ(read_text(path + "~"), c.text);
  }

  // Asked for only on the first save of an opened file; a raw text is written as it is.
  TempDir dir;
  const std::string path = (dir / "n.md").string();
  write_text(path, "Title\n=====\n");
  std::string kept;
  // keep_original is left off, so this save replaces the underlined title without a copy. The last
  // check of this part, that no "~" file exists, covers this save as well as the raw one.
  ASSERT_TRUE(
      save_local_markdown_file({path, SaveBlockItems{item("paragraph", "x")}, {}, {}}, &kept).ok());
  write_text(path, "Title\n=====\n");
  LocalMarkdownSave raw{path, {}, std::string("raw"), {}};
  raw.keep_original = true;
  ASSERT_TRUE(save_local_markdown_file(raw, &kept).ok());
  EXPECT_EQ(kept, "");
  EXPECT_FALSE(fs::exists(path + "~"));

  // A copy that cannot be written stops the save before the file is touched.
  write_text(path, "Title\n=====\n");
  // A folder under the copy's name makes writing the copy fail.
  fs::create_directory(path + "~");
  LocalMarkdownSave blocked{path, SaveBlockItems{item("paragraph", "x")}, {}, {}};
  blocked.keep_original = true;
  EXPECT_FALSE(save_local_markdown_file(blocked, &kept).ok());
  EXPECT_EQ(read_text(path), "Title\n=====\n");
}

// An opened file saved after one edit: the lines the user did not touch keep their bytes, the
// front matter and the spaces inside code spans among them.
TEST(SaveLocalMarkdown, KeepsWhatTheEditDidNotTouch) {
  const std::string before =
      "---\noutline: deep\ntitle: 部署\n---\n\n# Deploy\n\n"
      "Run `build` for hosting` and then called `hosting, or ` padded ` alone.\n\n"
      "Old line\n";
  const std::string after =
      "---\noutline: deep\ntitle: 部署\n---\n\n# Deploy\n\n"
      "Run `build` for hosting` and then called `hosting, or ` padded ` alone.\n\n"
      "New line\n";
  // With "\n" the file already has the form this program writes; with "\r\n" every line differs
  // from it, though the blocks read are the same.
  for (const std::string& line_end : {"\n", "\r\n"}) {
    TempDir dir;
    const std::string path = (dir / "guide.md").string();
    write_text(path, markdown::replace_all(before, "\n", line_end));
    Result<LocalMarkdownFile> opened = open_local_markdown_file(path);
    ASSERT_TRUE(opened.ok()) << opened.error().text();
    // The items are built from the opened blocks, ids and props included, as a page sends them
    // back; only the last is edited.
    SaveBlockItems items;
    for (const Block& block : opened->blocks)
      items.push_back({block.id, block.block_type, block.content, block.plain_text, block.props,
                       block.sort_order});
    // Makes sure the edit below hits the intended paragraph and not another block.
    ASSERT_EQ(items.back().content, "Old line");
    items.back().content = items.back().plain_text = "New line";

    LocalMarkdownSave save{path, items, {}, opened->updated_at};
    save.keep_original = true;
    std::string kept;
    Result<LocalMarkdownFile> saved = save_local_markdown_file(save, &kept);
    ASSERT_TRUE(saved.ok()) << saved.error().text();
    // The expected text has "\n" in both rounds: a save from blocks writes line feeds even where
    // the file had "\r\n".
    EXPECT_EQ(read_text(path), after);
    EXPECT_EQ(saved->markdown, after);
    // Only the line ends differ from what this program writes, and only those keep a copy.
    EXPECT_EQ(kept.empty(), line_end == std::string("\n")) << kept;
  }

  // Front matter the user changed is written as the blocks read.
  TempDir dir;
  const std::string path = (dir / "n.md").string();
  write_text(path, "---\na: 1\n---\n\nText\n");
  Result<LocalMarkdownFile> opened = open_local_markdown_file(path);
  ASSERT_TRUE(opened.ok());
  // The front matter reads as a divider, a paragraph and a divider; "Text" is the fourth block.
  ASSERT_EQ(opened->blocks.size(), 4u);
  SaveBlockItems items = {item("divider", ""), item("paragraph", "a: 2"), item("divider", ""),
                          item("paragraph", "Text")};
  ASSERT_TRUE(save_local_markdown_file({path, items, {}, {}}).ok());
  // The changed front matter no longer matches the file's own lines, so its blocks are written
  // like others, with a blank line between each two.
  EXPECT_EQ(read_text(path), "---\n\na: 2\n\n---\n\nText\n");
}

TEST(LocalMarkdownImages, TotalCapKeepsLaterImagesAsReferences) {
  TempDir dir;
  // Each image is at the single-file limit; its data URL is a third larger.
  std::string image(15 * 1024 * 1024, 'x');
  std::string markdown;
  // Every byte is an "x", so the image/png type expected below can come only from the file's
  // extension.
  for (int i = 0; i < 3; ++i) {
    write_text(dir / ("p" + std::to_string(i) + ".png"), image);
    markdown += "![](p" + std::to_string(i) + ".png)\n\n";
  }
  write_text(dir / "images.md", markdown);
  Result<LocalMarkdownFile> opened = open_local_markdown_file((dir / "images.md").string());
  ASSERT_TRUE(opened.ok());
  std::vector<std::string> urls;
  for (const Block& block : opened->blocks) {
    if (block.block_type == "image") urls.push_back(block.props.url().value_or(""));
  }
  // Base64 turns 15 MiB into 20 MiB. Two images make 40 MiB, under the cap of 48; the third would
  // bring the total to 60, so it keeps its relative path.
  ASSERT_EQ(urls.size(), 3u);
  EXPECT_TRUE(urls[0].starts_with("data:image/png;base64,"));
  EXPECT_TRUE(urls[1].starts_with("data:image/png;base64,"));
  EXPECT_EQ(urls[2], "p2.png");
}

TEST(LocalMarkdownCommands, OpenAndSaveThroughTheDispatcher) {
  // Declared before the harness, together with the list, because the callback registered there
  // refers to both and may run on another thread.
  std::mutex reindexed_mutex;
  std::vector<std::string> reindexed;
  testing::CommandHarness harness([&](Dispatcher& dispatcher, WorkspaceHooks&) {
    register_local_markdown_commands(dispatcher, [&](std::vector<std::string> paths) {
      std::lock_guard lock(reindexed_mutex);
      reindexed.insert(reindexed.end(), paths.begin(), paths.end());
    });
  });
  TempDir dir;
  std::string path = (dir / "n.md").string();
  write_text(path, "# Title\n");
  testing::Answer opened = harness.call("open_local_markdown_file", Json{{"filePath", path}});
  ASSERT_TRUE(opened.ok) << opened.error;
  EXPECT_EQ(opened.value["title"], "Title");

  // The path is sent in quotes while the answer and the re-indexed path must be the cleaned one. A
  // null rawMarkdown counts as absent, so the blocks are written, and a blank block id is
  // accepted.
  testing::Answer saved = harness.call("save_local_markdown_file",
                                       Json{{"filePath", "\"" + path + "\""},
                                            {"blocks", Json::array({Json{{"id", " "},
                                                                         {"blockType", "paragraph"},
                                                                         {"content", "Hello"},
                                                                         {"plainText", "Hello"},
                                                                         {"props", Json::object()},
                                                                         {"sortOrder", 0}}})},
                                            {"rawMarkdown", nullptr},
                                            {"expectedUpdatedAt", opened.value["updatedAt"]}});
  ASSERT_TRUE(saved.ok) << saved.error;
  EXPECT_EQ(read_text(path), "Hello\n");
  EXPECT_EQ(saved.value["filePath"], path);
  EXPECT_EQ(reindexed, std::vector<std::string>{path});
  // The key is left out when no copy was made, rather than sent empty.
  EXPECT_FALSE(saved.value.contains("keptOriginal"));

  // This write may change the file's time, but the next save sends no expectedUpdatedAt and so
  // cannot conflict.
  write_text(path, "Title\n=====\n");
  testing::Answer first = harness.call("save_local_markdown_file",
                                       Json{{"filePath", path},
                                            {"blocks", Json::array({Json{{"id", "b"},
                                                                         {"blockType", "paragraph"},
                                                                         {"content", "Hi"},
                                                                         {"plainText", "Hi"},
                                                                         {"props", Json::object()},
                                                                         {"sortOrder", 0}}})},
                                            {"keepOriginal", true}});
  ASSERT_TRUE(first.ok) << first.error;
  EXPECT_EQ(first.value["keptOriginal"], path + "~");
  EXPECT_EQ(read_text(path + "~"), "Title\n=====\n");
  // Emptied so that the last check speaks of the refused save alone: a conflict must not queue any
  // re-indexing.
  reindexed.clear();

  testing::Answer conflict =
      harness.call("save_local_markdown_file",
                   Json{{"filePath", path}, {"rawMarkdown", "x"}, {"expectedUpdatedAt", "stale"}});
  ASSERT_FALSE(conflict.ok);
  EXPECT_TRUE(conflict.error.starts_with("Conflict: "));
  EXPECT_TRUE(reindexed.empty());
}

}  // namespace
}  // namespace quirlo
