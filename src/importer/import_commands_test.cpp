// The Markdown-tree and archive imports through the real dispatcher on a real workspace.
#include <cstring>

#include "importer/import_rules.h"
#include "importer/import_test_support.h"
#include "util/files.h"
#include "util/stop_request.h"

namespace quirlo::testing {
namespace {

// Runs the import commands end to end and checks the pages, blocks, rows and files they leave
// behind. The fixture tests send a tree, an archive or paths and then query the workspace; those
// about failures compare a dump taken before with one taken after. The ImportBudget tests call
// import_zip_archive directly with small limits. Helpers build archives that are hard to make
// otherwise: many copies of one entry, headers that declare a wrong size, or an entry too large to
// hold in memory.
const std::string kImportId = "0123456789abcdef0123456789abcdef";

TEST_F(ImportCommandsTest, FolderPagesAndMerges) {
  // The 32 hex digits after a name are left out of the title and do not keep "Project <id>.md"
  // from being matched with its folder.
  Json result = tree({{"Notes/Plan.md", "# Plan\n\nfirst\n\nsecond"},
                      {"Project " + kImportId + "/Task.md", "task"},
                      {"Project " + kImportId + ".md", "project body"}});
  const std::string notes = page_id("Notes");
  EXPECT_EQ(text("SELECT icon FROM pages WHERE id = ?1", notes), "📁");
  // The page made for a folder has a block of its own, which the count of imported blocks below
  // includes.
  EXPECT_EQ(count("SELECT COUNT(*) FROM blocks WHERE page_id = ?1", notes), 1);
  EXPECT_EQ(parent_of("Plan"), notes);
  // The file comes first and becomes the parent of the folder's entries: no folder page.
  const std::string project = page_id("Project");
  EXPECT_EQ(text("SELECT icon FROM pages WHERE id = ?1", project), "📄");
  EXPECT_EQ(parent_of("Task"), project);
  EXPECT_EQ(pages(), 4);
  EXPECT_EQ(result["importedPages"], 4);
  // One block on the Notes page, two in Plan, whose heading adds none, and one each in Task and
  // Project.
  EXPECT_EQ(result["importedBlocks"], 1 + 2 + 1 + 1);
  // Project comes before Notes although an entry of Notes was sent first.
  EXPECT_EQ(result["rootPageIds"], (Json{project, notes}));
  EXPECT_EQ(result["firstPageId"], project);
  EXPECT_EQ(follow_ups(), (std::vector<std::string>{"mirror_steps", "kb_sync"}));
}

TEST_F(ImportCommandsTest, FolderPageBecomesTheFileOfTheSameName) {
  // The folder's entry is sent before the file, and the file takes its title from its heading. The
  // folder is still matched by the file name "A", not by "Alpha".
  Json result = tree({{"A/x.md", "x"}, {"A.md", "# Alpha\nbody"}}, "");
  // Two pages: a separate one for folder A would make three.
  EXPECT_EQ(pages(), 2);
  EXPECT_EQ(parent_of("x"), page_id("Alpha"));
  EXPECT_EQ(result["importedPages"], 2);
  EXPECT_EQ(result["importedBlocks"], 2);
}

TEST_F(ImportCommandsTest, AllTablesAndRowLinks) {
  const std::string csv = "Name,Status\nFix login,Done\nShip,Doing\n";
  // Two exports of one table. The plain one has a single row, "stale", so the two rows counted
  // below can only come from the "_all" file.
  Json result = tree({{"Tasks " + kImportId + ".csv", "Name\nstale\n"},
                      {"Tasks " + kImportId + "_all.csv", csv},
                      {"Tasks " + kImportId + "/Fix login " + kImportId + ".md", "details"},
                      {"Tasks " + kImportId + "/Sub/Fix login.md", "other"}});
  EXPECT_EQ(result["importedDatabases"], 1);
  const std::string db = page_id("Tasks");
  EXPECT_EQ(text("SELECT page_type FROM pages WHERE id = ?1", db), "database");
  EXPECT_EQ(count("SELECT COUNT(*) FROM db_rows WHERE page_id = ?1", db), 2);
  // Two pages have this title. The row must link to the one directly under the table, not to the
  // one in Sub.
  const std::string fix =
      text("SELECT id FROM pages WHERE title = 'Fix login' AND parent_id = ?1", db).value_or("?");
  EXPECT_EQ(text("SELECT linked_page_id FROM db_rows WHERE cells_json LIKE '%Fix login%'"), fix);
  EXPECT_EQ(result["firstPageId"], db);
  // Name is the title column, which leaves Status as the first column that rows can be grouped by.
  EXPECT_EQ(text("SELECT group_by_col_id FROM db_meta WHERE page_id = ?1", db),
            text("SELECT id FROM db_columns WHERE page_id = ?1 AND col_type = 'status'", db));
}

TEST_F(ImportCommandsTest, LinksAcrossFoldersBecomePageLinks) {
  const std::string live = workspace().add_page("Existing");
  // Three links lead to pages: b, written with %20 for its space, Existing, which was there before
  // the import, and a from inside a table. The PDF leads to none.
  Json result = tree({{"A/a.md", "see [b](../B/b%20two.md) and [e](Existing.md) and [x](x.pdf)"},
                      {"B/b two.md", "| h | [a](../A/a.md) |\n|---|---|\n| 1 | 2 |"}});
  EXPECT_EQ(result["resolvedLinks"], 3);
  const std::string a = page_id("a"), b = page_id("b two");
  EXPECT_EQ(count("SELECT COUNT(*) FROM page_links WHERE source_page_id = ?1", a), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM page_links WHERE source_page_id = ?1 AND "
                  "target_page_id = ?2",
                  b),
            0);
  // A table's cells are kept in the JSON of its props, so the quote after data-page-id= is stored
  // with a backslash before it.
  EXPECT_NE(text("SELECT props_json FROM blocks WHERE page_id = ?1 AND block_type = 'table'", b)
                .value_or("")
                .find("data-page-id=\\\"" + a),
            std::string::npos);
  EXPECT_NE(text("SELECT content FROM blocks WHERE page_id = ?1", a).value_or("").find(live),
            std::string::npos);
}

TEST_F(ImportCommandsTest, EmptyImportAnswersZerosAndStillQueuesTheIndexUpdate) {
  const std::string before = dump();
  // None of these becomes a page: an image, a note inside a dot folder, and a JSON file.
  Json result = tree({{"pic.png", "x"}, {".git/a.md", "x"}, {"a.json", "{}"}});
  EXPECT_EQ(result, Json::parse(R"({"importedPages":0,"importedDatabases":0,"importedBlocks":0,)"
                                R"("resolvedLinks":0,"rootPageIds":[],"firstPageId":null})"));
  EXPECT_EQ(dump(), before);
  // Only the index update is queued; an import that wrote pages queues "mirror_steps" before it.
  EXPECT_EQ(follow_ups(), std::vector<std::string>{"kb_sync"});
}

TEST_F(ImportCommandsTest, FailureHalfWayLeavesTheWorkspaceAsBefore) {
  workspace().add_page("Kept");
  // Rows are numbered from 0, so the first row of t.csv is already inserted when the second is
  // refused. That leaves something to undo.
  exec(
      "CREATE TRIGGER fail_rows BEFORE INSERT ON db_rows WHEN NEW.sort_order = 1 "
      "BEGIN SELECT RAISE(ABORT, 'row refused'); END");
  const std::string before = dump();
  std::string message =
      error("import_markdown_tree",
            Json{{"entries", Json::array({{{"relativePath", "a.md"}, {"content", "[t](t.csv)"}},
                                          {{"relativePath", "t.csv"}, {"content", "A\n1\n2\n"}},
                                          {{"relativePath", "F/b.md"}, {"content", "b"}}})}});
  EXPECT_NE(message.find("row refused"), std::string::npos) << message;
  EXPECT_EQ(dump(), before);
  // A failed import must not queue work for pages that do not exist.
  EXPECT_TRUE(follow_ups().empty());
}

TEST_F(ImportCommandsTest, ArchiveWrapperFolderMacosxAndFolderEntries) {
  // Export-1a2b is the only top folder apart from __MACOSX, so it is taken off and Docs becomes
  // the top page.
  Json result =
      archive({{"Export-1a2b/", ""},
               {"Export-1a2b/Docs " + kImportId + "/", ""},
               {"Export-1a2b/Docs " + kImportId + "/Plan " + kImportId + ".md", "![](img/a.png)"},
               {"Export-1a2b/Docs " + kImportId + "/img/a.png", "PNG"},
               {"__MACOSX/Export-1a2b/._Plan.md", "junk"}});
  EXPECT_EQ(result["importedPages"], 2);
  EXPECT_EQ(parent_of("Plan"), page_id("Docs"));
  // UE5H is Base64 for the three bytes "PNG": the image is found relative to Plan's own folder and
  // put inline.
  EXPECT_EQ(text("SELECT props_json FROM blocks WHERE page_id = ?1", page_id("Plan")),
            R"({"url":"data:image/png;base64,UE5H","imageWidth":"full"})");
  // One file beside the wrapper keeps every path as it is.
  archive({{"Export-9/x.md", "x"}, {"y.md", "y"}});
  // y.md lies outside Export-9, so that folder stays and becomes a page.
  EXPECT_NE(page_id("Export-9"), "");
}

TEST_F(ImportCommandsTest, HostileNamesLandInsideTheImport) {
  TempDir outside;
  // Climbs seven folders and then names a real temporary folder, so a path joined as it stands
  // could end up there.
  const std::string escape = "../../../../../../.." + outside.path().string() + "/evil.md";
  Json result = archive(
      {{escape, "e"}, {"../../up.md", "u"}, {"/abs.md", "a"}, {"Folder\u202Egnp.md/in.md", "i"}});
  EXPECT_EQ(result["importedPages"].get<int>() >= 2, true);
  EXPECT_FALSE(std::filesystem::exists(outside / "evil.md"));
  EXPECT_EQ(parent_of("up"), std::nullopt);
  EXPECT_EQ(parent_of("abs"), std::nullopt);
  // The entry is still imported as a page, under its last name alone.
  EXPECT_NE(page_id("evil"), "");
  // The character U+202E, which reverses how text is shown, does not reach the title.
  EXPECT_EQ(parent_of("in"), page_id("Foldergnp.md"));
}

TEST_F(ImportCommandsTest, NestedArchivesToDepthFour) {
  std::string inner = make_zip({{"d5.md", "too deep"}});
  // Built from the inside out: d4 is packed with the archive of d5, d3 with that one, and so on,
  // so dN ends up inside N nested archives.
  for (int depth = 4; depth >= 1; --depth)
    inner = make_zip({{"d" + std::to_string(depth) + ".md", "x"}, {"inner.zip", inner}});
  archive({{"d0.md", "x"}, {"inner.zip", inner}});
  for (int depth = 0; depth <= 4; ++depth) EXPECT_NE(page_id("d" + std::to_string(depth)), "");
  // The archive at depth five is left out without failing the import of the others.
  EXPECT_EQ(page_id("d5"), "");
}

TEST_F(ImportCommandsTest, ImagesUpToTwoMebibytes) {
  // 2097152 is 2 * 1024 * 1024 bytes, the largest image put inline; b.png is one byte over.
  archive({{"n.md", "![](a.png)\n\n![](b.png)"},
           {"a.png", std::string(2097152, 'a')},
           {"b.png", std::string(2097153, 'b')}});
  const std::string n = page_id("n");
  // YWFh is Base64 for "aaa", the start of a.png.
  EXPECT_EQ(count("SELECT COUNT(*) FROM blocks WHERE page_id = ?1 AND props_json LIKE "
                  "'%data:image/png;base64,YWFh%'",
                  n),
            1);
  // The larger image keeps the address written in the Markdown.
  EXPECT_EQ(count("SELECT COUNT(*) FROM blocks WHERE page_id = ?1 AND props_json LIKE "
                  "'%\"url\":\"b.png\"%'",
                  n),
            1);
}

TEST_F(ImportCommandsTest, BadArchivesWriteNothing) {
  const std::string before = dump();
  const std::string encrypted = zip_base64({{"a.md", "secret", true}});
  EXPECT_TRUE(error("import_vorpen_zip_bytes", Json{{"zipBase64", encrypted}})
                  .starts_with("Zip archive error: "));
  // One broken archive inside refuses the import, even with a readable note beside it.
  const std::string nested_junk = zip_base64({{"a.md", "x"}, {"b.zip", "not an archive"}});
  EXPECT_TRUE(error("import_vorpen_zip_bytes", Json{{"zipBase64", nested_junk}})
                  .starts_with("Zip archive error: "));
  EXPECT_TRUE(error("import_vorpen_zip_bytes", Json{{"zipBase64", encode_base64("PK junk")}})
                  .starts_with("Zip archive error: "));
  // Each of these is empty once the data URL header and the white space are gone.
  for (std::string empty : {"", " \n ", "data:application/zip;base64,"})
    EXPECT_EQ(error("import_vorpen_zip_bytes", Json{{"zipBase64", empty}}),
              "Validation error: Empty zip archive payload");
  // QUJD alone would decode, but without "base64" before the comma the header is not cut off and
  // the decoder gets the whole text.
  EXPECT_TRUE(error("import_vorpen_zip_bytes", Json{{"zipBase64", "data:x,QUJD"}})
                  .starts_with("Base64 decode error: "));
  // Checked once after all the refusals, so a write by one of them would show here.
  EXPECT_EQ(dump(), before);
  EXPECT_TRUE(follow_ups().empty());
}

TEST_F(ImportCommandsTest, Base64FormsDecodeToTheSameArchive) {
  std::string b64 = zip_base64({{"one.md", "x"}});
  // If the archive's length is a multiple of three there is no padding to take off, and this form
  // equals the first.
  std::string unpadded = b64;
  while (unpadded.ends_with('=')) unpadded.pop_back();
  std::string wrapped = b64.substr(0, 10) + "\r\n" + b64.substr(10);
  // The same archive goes in four times; each import reports one page of its own.
  for (const std::string& form : {b64, unpadded, wrapped, "data:application/zip;base64," + b64})
    EXPECT_EQ(ok("import_vorpen_zip_bytes", Json{{"zipBase64", form}})["importedPages"], 1);
  // An archive without entries: only the end record.
  const std::string empty("PK\x05\x06" + std::string(18, '\0'));
  // An archive with no entries is a valid import of nothing, not an error.
  EXPECT_EQ(ok("import_vorpen_zip_bytes", Json{{"zipBase64", encode_base64(empty)}})["rootPageIds"],
            Json::array());
}

// Compared with the full message, so this has to match the refusal character for character.
const std::string kBudgetError =
    "Validation error: 导入内容超过 1 GB 或 100,000 个文件，请分批导入";

const std::string kTextBudgetError = "Validation error: 导入的文本超过 256 MB，请分批导入";

// Archives of about 1 MB that would read or hold far more: refused before any page is written.
TEST_F(ImportCommandsTest, ArchivesPastTheBudgetAreRefusedBeforeWriting) {
  // The stored form nests an archive: its inner entry is not compressed and has its full size once
  // unpacked, while the outer archive packs it down to little. The other form repeats a compressed
  // text entry directly.
  const auto repeated = [](const std::string& name, size_t size, int copies, bool stored) {
    const char fill = stored ? '\0' : '#';
    const std::string single = make_zip({{name, std::string(size, fill), false, stored}});
    return stored ? repeat_zip_entry(make_zip({{"n.zip", single}}), copies, {"a.md", "x"})
                  : repeat_zip_entry(single, copies, {"first.md", "x"}, ".md");
  };
  // Against 1024 MiB in all, 11 * 100 gives 1100 and 70 * 16 gives 1120. The last case, 5 * 60 =
  // 300 MiB, is within that but over the 256 MiB of text.
  const std::pair<std::string, std::string> cases[] = {
      // Eleven nested archives of 100 MiB each, stored, so they are read whole.
      {repeated("zeros.bin", 100 << 20, 11, true), kBudgetError},
      // 70 text entries of 16 MiB each: more than the budget by what they declare.
      {repeated("a.md", 16 << 20, 70, false), kBudgetError},
      // Five of 60 MiB, each under a page's limit: the import would hold them all at once.
      {repeated("a.md", 60 << 20, 5, false), kTextBudgetError},
  };
  for (const auto& [archive, refusal] : cases) {
    // Shows that the size of the payload gives no hint of what it unpacks to.
    EXPECT_LT(archive.size(), 2u << 20);
    EXPECT_EQ(error("import_vorpen_zip_bytes", Json{{"zipBase64", encode_base64(archive)}}),
              refusal);
    EXPECT_EQ(pages(), 0);
  }
}

TEST(ImportBudget, RefusesWhatTheArchiveDeclaresBeforeReadingIt) {
  // Three 16 MiB entries compress to a few kilobytes.
  const std::string big(16 * 1024 * 1024, '#');
  const std::string bytes = make_zip({{"a.md", big}, {"b.md", big}, {"c.md", big}});
  EXPECT_LT(bytes.size(), 200000u);
  // The three entries are 48 MiB together, so each budget falls short in one respect: 40 MiB of
  // bytes, two files, or 40 MiB of text.
  const std::pair<ImportBudget, std::string> cases[] = {
      {ImportBudget(40ull << 20), kBudgetError},
      {ImportBudget(1ull << 30, 2), kBudgetError},
      {ImportBudget(1ull << 30, 100000, 40ull << 20), kTextBudgetError},
  };
  // Taken by value: the cases are const, and the import needs a budget it can change.
  for (auto [budget, refusal] : cases) {
    CollectedImport out;
    const uint64_t before = budget.bytes_left();
    Status status = import_zip_archive(bytes, 0, out, budget);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().text(), refusal);
    // Two entries would have fitted, but the total is judged before the first one is read.
    EXPECT_EQ(out.entries.size(), 0u);
    EXPECT_EQ(budget.bytes_left(), before);  // nothing was inflated
  }
  // Texts that fill what an import holds exactly are all read.
  ImportBudget exact(1ull << 30, 100000, 3 * big.size());
  CollectedImport out;
  // Exactly at the limit is accepted; the refusal starts one byte above it.
  ASSERT_TRUE(import_zip_archive(bytes, 0, out, exact).ok());
  EXPECT_EQ(out.entries.size(), 3u);
}

// Every size field of the archive's local and central headers set to `declared`.
std::string with_declared_sizes(std::string zip, uint32_t declared) {
  // Writes four bytes, lowest first, as ZIP stores its numbers.
  auto put = [&](size_t at) {
    for (int b = 0; b < 4; ++b) zip[at + b] = static_cast<char>((declared >> (8 * b)) & 0xff);
  };
  // The uncompressed size is at offset 22 of a local header and at 24 of a central one. The
  // compressed size is left as it was, so the data of each entry can still be found.
  for (size_t at = zip.find("PK\x03\x04"); at != std::string::npos;
       at = zip.find("PK\x03\x04", at + 4))
    put(at + 22);
  for (size_t at = zip.find("PK\x01\x02"); at != std::string::npos;
       at = zip.find("PK\x01\x02", at + 4))
    put(at + 24);
  return zip;
}

TEST(ImportBudget, EntriesThatDeclareLessAreStoppedWhileInflating) {
  const std::string big(16 * 1024 * 1024, '#');
  // The headers claim 300 bytes in all, so the check of declared sizes lets the archive through
  // and the limit has to act on the bytes that really come out.
  const std::string lying =
      with_declared_sizes(make_zip({{"a.md", big}, {"b.md", big}, {"c.md", big}}), 100);
  ImportBudget budget(40ull << 20);
  CollectedImport out;
  Status status = import_zip_archive(lying, 0, out, budget);
  ASSERT_FALSE(status.ok());
  // After two entries 32 of the 40 MiB are used, and the third runs over while it is inflated.
  EXPECT_LE(out.entries.size(), 2u);
}

TEST(ImportBudget, TextEntriesOverSixteenMebibytesArriveWhole) {
  // The text after the 17 MiB shows whether the end was kept; a cut-off entry would lose it.
  const std::string page = std::string(17 << 20, 'a') + "\n\nthe last paragraph";
  ImportBudget budget;
  CollectedImport out;
  ASSERT_TRUE(import_zip_archive(make_zip({{"long.md", page}}), 0, out, budget).ok());
  ASSERT_EQ(out.entries.size(), 1u);
  EXPECT_EQ(out.entries[0].text.size(), page.size());
  EXPECT_TRUE(out.entries[0].text.ends_with("the last paragraph"));
}

// Each row's cells, in column order, joined by "|".
std::vector<std::string> table_cells(TestWorkspace& ws, const std::string& page) {
  // Rows store their cells under column ids, so the ids are read first, in display order.
  std::vector<std::string> ids;
  Statement columns =
      ws.conn().prepare("SELECT id FROM db_columns WHERE page_id = ?1 ORDER BY sort_order").value();
  columns.bind(1, page);
  while (columns.step().value()) ids.push_back(columns.text(0).value());
  std::vector<std::string> rows;
  Statement cells =
      ws.conn()
          .prepare("SELECT cells_json FROM db_rows WHERE page_id = ?1 ORDER BY sort_order")
          .value();
  cells.bind(1, page);
  while (cells.step().value()) {
    const Json row = parse_json(cells.text(0).value()).value();
    std::string joined;
    // Works for text cells only; a number or checkbox cell would throw here.
    for (const std::string& id : ids) joined += row[id].get<std::string>() + "|";
    rows.push_back(joined);
  }
  return rows;
}

TEST_F(ImportCommandsTest, ArchiveTablesLoseOnlyTheSpreadsheetGuard) {
  // Each column has three different values and no known header, so both are typed as text and the
  // cells stay strings that table_cells can read.
  const std::string csv = "名称,备注\n'=1+1,'@home\n''=x,'-12\n'+86 138,'\n";
  tree({{"own.csv", csv}});
  archive({{"packed.csv", csv}});
  // A table on its own keeps its text; an archive's gives the cells back as they were written.
  EXPECT_EQ(table_cells(workspace(), page_id("own")),
            (std::vector<std::string>{"'=1+1|'@home|", "''=x|'-12|", "'+86 138|'|"}));
  // The quote goes before "=", "@" and "+86 138", and one of the two goes in "''=x". "'-12" and a
  // lone quote stay as they were.
  EXPECT_EQ(table_cells(workspace(), page_id("packed")),
            (std::vector<std::string>{"=1+1|@home|", "'=x|'-12|", "+86 138|'|"}));
}

std::filesystem::path assets_of(TestWorkspace& ws) { return ws.data_dir() / "assets"; }

// The stored path of the file block with that file name.
std::string file_path_of(TestWorkspace& ws, const std::string& name) {
  Statement stmt = ws.conn()
                       .prepare(
                           "SELECT props_json FROM blocks WHERE block_type = 'file' AND "
                           "json_extract(props_json, '$.fileName') = ?1")
                       .value();
  stmt.bind(1, name);
  // No such block gives an empty path, which fails the comparison in the test rather than reading
  // a missing row.
  if (!stmt.step().value()) return "";
  return parse_json(stmt.text(0).value()).value().value("filePath", "");
}

TEST_F(ImportCommandsTest, ArchiveAssetsAreRestoredUnderSafeNamesBesideExistingFiles) {
  const std::filesystem::path attachments = assets_of(workspace()) / "attachments";
  std::filesystem::create_directories(attachments);
  // Two files are there before the import: one whose bytes differ from the archive's file of that
  // name and one whose bytes are equal.
  ASSERT_TRUE(write_file_atomic(attachments / "taken.pdf", "old bytes").ok());
  ASSERT_TRUE(write_file_atomic(attachments / "same.pdf", "same").ok());
  archive({{"p.md",
            "[📎 a:b.pdf](assets/attachments/a:b.pdf)\n\n[📎 taken.pdf](assets/attachments/"
            "taken.pdf)\n\n[📎 same.pdf](assets/attachments/same.pdf)\n\n![](assets/i.png)\n"},
           {"assets/attachments/a:b.pdf", "A"},
           {"assets/attachments/taken.pdf", "new bytes"},
           {"assets/attachments/same.pdf", "same"},
           {"assets/i.png", "PNG"},
           {"assets/deep/er/x.pdf", "not an asset"}});
  // The colon is replaced in the name on disk, while the block still shows the name as it was
  // written.
  EXPECT_EQ(file_path_of(workspace(), "a:b.pdf"), "attachments/a_b.pdf");
  EXPECT_EQ(read_file(attachments / "a_b.pdf", 100).value(), "A");
  // A name another file holds gets a new one; the same bytes are the same file.
  const std::string moved = file_path_of(workspace(), "taken.pdf");
  EXPECT_NE(moved, "attachments/taken.pdf");
  EXPECT_EQ(read_file(assets_of(workspace()) / moved, 100).value(), "new bytes");
  EXPECT_EQ(read_file(attachments / "taken.pdf", 100).value(), "old bytes");
  EXPECT_EQ(file_path_of(workspace(), "same.pdf"), "attachments/same.pdf");
  EXPECT_EQ(read_file(assets_of(workspace()) / "i.png", 100).value(), "PNG");
  // The image is both kept as a file under assets and put inline in its block.
  EXPECT_EQ(
      count("SELECT COUNT(*) FROM blocks WHERE props_json LIKE '%data:image/png;base64,UE5H%'"), 1);
  EXPECT_FALSE(std::filesystem::exists(assets_of(workspace()) / "deep"));
  size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(assets_of(workspace())))
    files += entry.is_regular_file() ? 1 : 0;
  // The two from before, a_b.pdf, the renamed taken.pdf and i.png. A second copy of same.pdf would
  // make six.
  EXPECT_EQ(files, 5u);
}

TEST_F(ImportCommandsTest, FailedImportTakesBackTheAssetsItWrote) {
  // Refuses the first row already, which comes after the assets have been written.
  exec(
      "CREATE TRIGGER fail_rows BEFORE INSERT ON db_rows "
      "BEGIN SELECT RAISE(ABORT, 'row refused'); END");
  const std::string before = dump();
  std::string message = error(
      "import_vorpen_zip_bytes",
      Json{{"zipBase64", zip_base64({{"t.csv", "A\n1\n"}, {"assets/attachments/a.pdf", "A"}})}});
  EXPECT_NE(message.find("row refused"), std::string::npos) << message;
  EXPECT_EQ(dump(), before);
  // The folder may stay; the file written into it must not.
  EXPECT_TRUE(std::filesystem::is_empty(assets_of(workspace()) / "attachments"));
}

TEST_F(ImportCommandsTest, AssetBytesCountAgainstTheBudget) {
  // Reading has a budget of its own with ample room, so the refusal below can only come from
  // restoring the assets.
  ImportBudget reading;
  CollectedImport out;
  ASSERT_TRUE(
      import_zip_archive(make_zip({{"assets/big.bin", std::string(2 << 20, 'x')}}), 0, out, reading)
          .ok());
  ASSERT_EQ(out.assets.size(), 1u);
  // 1 MiB for an asset of 2 MiB.
  ImportBudget budget(1 << 20);
  std::vector<std::string> warnings;
  Result<WrittenAssets> written =
      restore_archive_assets(workspace().db(), out.assets, budget, warnings);
  ASSERT_FALSE(written.ok());
  // The message names the usual limit even when the budget was made smaller, hence the search for
  // a part of it.
  EXPECT_NE(written.error().text().find("导入内容超过 1 GB"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_empty(assets_of(workspace())));
}

// An entry of `size` bytes of one letter, made as libzip asks for it: never held whole.
struct RepeatedText {
  uint64_t size = 0;
  // Bytes handed out since the source was last opened.
  uint64_t offset = 0;
};

// The callback through which libzip pulls the entry's data; the meaning of the return value
// depends on the command.
zip_int64_t repeated_text(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto* text = static_cast<RepeatedText*>(state);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      // Starts over on each open, so the source can be read more than once.
      text->offset = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      // Never more than is left. At the end this is 0, which tells libzip that the data is
      // finished.
      const uint64_t n = std::min<uint64_t>(length, text->size - text->offset);
      std::memset(data, 'a', n);
      text->offset += n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_STAT: {
      auto* stat = static_cast<zip_stat_t*>(data);
      zip_stat_init(stat);
      stat->size = text->size;
      // Marks the size as the one field that is filled in.
      stat->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      // Two zeros, for the libzip and the system error code: nothing has failed.
      std::memset(data, 0, 2 * sizeof(int));
      return 2 * sizeof(int);
    case ZIP_SOURCE_SUPPORTS:
      // The list ends with -1. Seeking is not among the commands, so libzip has to read the data
      // straight through.
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                            ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    // Close and free have nothing to release, as the state belongs to the test.
    default:
      return 0;
  }
}

TEST_F(ImportCommandsTest, TextOverThePageLimitIsRefusedWithItsName) {
  TempDir dir;
  const std::string path = (dir / "big.zip").string();
  int code = 0;
  zip_t* writing = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  ASSERT_NE(writing, nullptr);
  // One byte over the limit. libzip keeps a pointer to this object and reads through it in
  // zip_close, so it has to live until then.
  RepeatedText text{kMaxPageTextBytes + 1};
  const zip_int64_t index = zip_file_add(
      writing, "大.md", zip_source_function(writing, repeated_text, &text), ZIP_FL_ENC_UTF_8);
  ASSERT_GE(index, 0);
  // Compression brings a text of one repeated letter down to less than 1 MiB.
  ASSERT_EQ(zip_set_file_compression(writing, index, ZIP_CM_DEFLATE, 1), 0);
  ASSERT_EQ(zip_close(writing), 0);
  const std::string honest = read_text(path);
  EXPECT_LT(honest.size(), 1u << 20);
  const std::string refused = "Validation error: “大.md”超过 64 MB，不能导入为一个页面";
  // Refused from what it declares, and, declaring less, as soon as it passes the limit.
  for (const std::string& bytes : {honest, with_declared_sizes(honest, 100)}) {
    // A new budget for each form, so the first refusal cannot influence the second.
    ImportBudget budget;
    CollectedImport out;
    Status status = import_zip_archive(bytes, 0, out, budget);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().text(), refused);
    EXPECT_TRUE(out.entries.empty());
  }
  // The same refusal has to come through the command that reads the archive from disk.
  EXPECT_EQ(error("import_local_paths", Json{{"paths", {path}}}), refused);
  EXPECT_EQ(pages(), 0);
}

TEST_F(ImportCommandsTest, ImportAskedToStopWritesNothing) {
  const std::string before = dump();
  request_process_stop();
  // Clears the flag on any way out of the test; left set, it would stop the imports of later tests
  // in this process.
  struct Clear {
    ~Clear() { clear_process_stop(); }
  } clear;
  // Once with an asset and once without, so the stop is met both where assets are written and
  // where there are only pages.
  for (const std::string& payload : {zip_base64({{"a.md", "x"}, {"assets/attachments/a.pdf", "A"}}),
                                     zip_base64({{"a.md", "x"}})})
    EXPECT_EQ(error("import_vorpen_zip_bytes", Json{{"zipBase64", payload}}), kStoppedText);
  EXPECT_EQ(error("import_markdown_tree",
                  Json{{"entries", Json::array({{{"relativePath", "a.md"}, {"content", "x"}}})}}),
            kStoppedText);
  EXPECT_EQ(dump(), before);
  EXPECT_FALSE(std::filesystem::exists(assets_of(workspace()) / "attachments" / "a.pdf"));
}

TEST_F(ImportCommandsTest, ArchiveSkipsTheNamesAFolderImportSkips) {
  const std::vector<std::string> skipped = {"docs/.github/workflow.md", "docs/node_modules/m.md",
                                            "docs/dist/d.md", "target/t.md", ".hidden.md"};
  std::vector<ZipItem> items = {{"docs/kept.md", "k"}};
  for (const std::string& path : skipped) items.push_back({path, "x"});
  archive(items);
  EXPECT_NE(page_id("kept"), "");
  // The folder names are checked too: a folder whose entries are all skipped must not leave an
  // empty page.
  for (const std::string title : {"workflow", "m", "d", "t", ".hidden", ".github", "target"})
    EXPECT_EQ(page_id(title), "") << title;
  // The folder import of the same tree takes the same files.
  TempDir folder;
  for (const ZipItem& item : items) {
    std::filesystem::create_directories((folder / "tree" / item.name).parent_path());
    ASSERT_TRUE(write_file_atomic(folder / "tree" / item.name, item.data).ok());
  }
  // The archive's pages are already in the workspace, so the folder import is measured by the
  // difference.
  const int64_t before = pages();
  ok("import_local_paths", Json{{"paths", {(folder / "tree").string()}}});
  EXPECT_EQ(pages() - before, 3);  // tree, docs, kept
}

// A record as the build before wrote it: every image inline as a data URL; and a title a folder
// import passes over, which this program's own archive keeps.
TEST_F(ImportCommandsTest, OlderArchiveRecordsWithInlineImagesStillRestore) {
  // 3 MiB is over the size up to which an image file is put inline, but an image already inline in
  // a record is kept whole.
  const std::string url = "data:image/png;base64," + encode_base64(std::string(3 << 20, 'p'));
  const std::string record =
      R"({"format":1,"id":"p1","title":".NET 笔记","icon":"🧪","cover":null,"pageType":"doc",)"
      R"("isFavorite":false,"blocks":[{"id":"b1","blockType":"image","content":"","plainText":"",)"
      R"("props":{"url":")" +
      url + R"("},"sortOrder":0}]})";
  Json result = archive({{".NET 笔记.md", "# 🧪 .NET 笔记\n\n![](" + url + ")\n"},
                         {".NET 笔记.quirlo-page.json", record}});
  EXPECT_EQ(result["importedPages"], 1);
  // The props are the record's own. Read from the Markdown, the image would also have an
  // "imageWidth".
  EXPECT_EQ(text("SELECT props_json FROM blocks WHERE page_id = ?1", page_id(".NET 笔记")),
            R"({"url":")" + url + R"("})");
}

// This program's archive unpacked and packed again on a Mac: the "._" companions stay out, and a
// Markdown file without a record is read as any archive's.
TEST_F(ImportCommandsTest, CompanionsMacosAddsToThisProgramsArchiveStayOut) {
  const std::string record =
      R"({"format":2,"id":"p1","title":"页","icon":"📄","pageType":"doc","blocks":[]})";
  archive({{"页.md", "# 页\n"},
           {"页.quirlo-page.json", record},
           {"__MACOSX/._页.md", "\x00\x05\x16\x07"},
           {"__MACOSX/._页.quirlo-page.json", "\x00\x05\x16\x07"},
           {".github/ci.md", "ci"}});
  EXPECT_NE(page_id("页"), "");
  // Neither the companions nor the dot folder leave a page, even beside a page that has a record.
  for (const std::string title : {"._页", "__MACOSX", "ci", ".github"})
    EXPECT_EQ(page_id(title), "") << title;
}

TEST(ImportBudget, APageRecordGoesWithItsMarkdownAsOneFile) {
  const std::vector<ZipItem> pages = {
      {"a.md", "# a"}, {"a.quirlo-page.json", "{}"}, {"b.md", "# b"}, {"b.quirlo-page.json", "{}"}};
  CollectedImport out;
  // Four entries against a limit of two files: it holds only if a record counts together with its
  // page.
  ImportBudget budget(1ull << 30, 2);
  ASSERT_TRUE(import_zip_archive(make_zip(pages), 0, out, budget).ok());
  ASSERT_EQ(out.entries.size(), 2u);
  // The record travels with its page's entry instead of becoming an entry itself.
  EXPECT_EQ(out.entries[1].record, "{}");
  // Taking zero bytes still counts as a file, so this tells whether the file count is used up.
  EXPECT_FALSE(budget.take(0).ok());  // the two pages were the two files
  // A record without its page counts as a file.
  std::vector<ZipItem> orphan = pages;
  // c has no Markdown file, which makes its record the third file.
  orphan.push_back({"c.quirlo-page.json", "{}"});
  CollectedImport refused;
  ImportBudget small(1ull << 30, 2);
  EXPECT_FALSE(import_zip_archive(make_zip(orphan), 0, refused, small).ok());
}

}  // namespace
}  // namespace quirlo::testing
