/*
 * Checks page snapshots against real workspaces: storing, loading, writing as text and reading
 * back must keep every value. Two fixtures, a document page and a database page, go in through
 * apply_in_transaction, because apply_page_snapshot opens no transaction itself, and come back
 * through load or the bulk read. Expected texts come from a golden file and from the JSON library.
 * The two reader tests touch no database: they build small JSON texts with snapshot_text and
 * edited, and look at the value or the error message that comes back. Most tests make workspaces
 * of their own, so their order does not matter.
 */
#include "db/snapshots.h"

#include <gtest/gtest.h>

#include "support/workspace.h"

namespace quirlo {
namespace {

using testing::count_rows;
using testing::exec_sql;

// The two times differ in value and in form: kT2 has a fraction of a second and kT1 has none.
// Swapped time columns, or code that rewrote a timestamp into one standard form, would therefore
// show up as a difference.
constexpr const char* kT1 = "2024-05-01T08:00:00+00:00";
constexpr const char* kT2 = "2024-05-02T09:30:00.123+00:00";

// ASSERT needs a function that returns void, and it leaves only this helper: the calling test goes
// on, with the failure recorded. When the apply fails, the commit is never reached and the
// transaction's destructor rolls the changes back.
void apply_in_transaction(Connection& conn, const PageSnapshot& snapshot) {
  Transaction tx = Transaction::begin(conn).value();
  Status applied = apply_page_snapshot(conn, snapshot);
  ASSERT_TRUE(applied.ok()) << applied.error().text();
  ASSERT_TRUE(tx.commit().ok());
}

// A document page whose texts need every kind of escape. Blocks are listed out of their
// stored order on purpose.
PageSnapshot doc_fixture() {
  PageSnapshot s;
  // Values follow PageRow's field order: favourite 1, trashed 0, sort order -3, then the two
  // times. Favourite and trashed differ so that swapping the flags would be noticed, and the sort
  // order is negative to show that the sign is kept.
  s.page = {"page-golden",
            std::nullopt,
            "He said \"hi\"\tthen\x01"
            "left 中文标题 a/b \\ \x7f",
            "📄",
            std::nullopt,
            "doc",
            1,
            0,
            -3,
            kT1,
            kT2};
  // The literals are cut after \x1f because a hex escape takes in every hex digit behind it, and
  // the letter e is one. As for order, b-1 and b-2 share sort order 0, so the id decides between
  // them: a load gives b-1, b-2, b-0, while the list here has b-0, b-2, b-1.
  s.blocks = {
      {"b-0", "code",
       "a\bb\fc\rd\x1f"
       "e",
       "a\bb\fc\rd\x1f"
       "e",
       R"({"language":"c"})", 1, kT1, kT1},
      {"b-2", "paragraph", "<p>第一段\n第二行</p>", "第一段\n第二行", R"({"checked":true})", 0, kT1,
       kT2},
      {"b-1", "heading1", "标题 \"q\"", "标题 \"q\"", "{}", 0, kT1, kT1},
  };
  return s;
}

// A trashed database page below the document page.
PageSnapshot database_fixture() {
  PageSnapshot s;
  // Some tests apply this page without page-golden, so the parent id here and the linked page id
  // below must be accepted and kept even when no such page is stored.
  s.page = {
      "db-golden", "page-golden", "项目", "🗂", "https://example.com/c.png", "database", 0, 1,
      7,           kT1,           kT1};
  s.db_meta = DbMetaRow{"board", "col-b"};
  // Both columns have sort order 1, so only the id can order them: col-a loads before col-b, the
  // reverse of this list.
  s.db_columns = {
      {"col-b", "状态", "status", R"([{"id":"o1","label":"进行中","color":"blue"}])", 150, 1},
      {"col-a", "名称", "title", "[]", 240, 1},
  };
  // Sort orders 2 and 0 make row-1 load first. One row has a linked page and the other has none,
  // which covers both states of the nullable field.
  s.db_rows = {
      {"row-2", "{}", std::nullopt, 2, kT1, kT1},
      {"row-1", R"({"col-a":"示例 \"引号\"","col-b":"o1"})", "page-golden", 0, kT1, kT2},
  };
  return s;
}

// The expected bytes are kept on disk and not built here, so they pin the format itself: a changed
// key order, escape or space fails the comparison even if writer and reader still agree with each
// other.
std::string golden() {
  return testing::read_text(std::filesystem::path(QUIRLO_DB_TESTDATA) / "page_snapshots.golden");
}

// A failed load and a missing page both count as a test failure here. ASSERT cannot be used in a
// function that returns a value, so the failure is added by hand and an empty snapshot lets the
// test run on.
PageSnapshot load(Connection& conn, const std::string& id) {
  auto loaded = load_page_snapshot(conn, id);
  if (!loaded.ok() || !loaded->has_value()) {
    ADD_FAILURE() << "no snapshot of " << id;
    return {};
  }
  return **loaded;
}

TEST(PageSnapshots, WrittenFormMatchesGoldenBytes) {
  testing::TestWorkspace ws;
  Connection& c = ws.conn();
  apply_in_transaction(c, doc_fixture());
  apply_in_transaction(c, database_fixture());

  PageSnapshot doc = load(c, "page-golden");
  PageSnapshot db = load(c, "db-golden");
  // One snapshot to a line, the document page first, as in the golden file. Line breaks inside the
  // texts are escaped by JSON, so a raw one only ends a snapshot.
  std::string text = serialize_page_snapshot(doc) + "\n" + serialize_page_snapshot(db) + "\n";
  EXPECT_EQ(text, golden());
  // Loads the page a second time: the same stored content must give the same bytes on each read,
  // or hashes of an unchanged page would differ.
  EXPECT_EQ(serialize_page_snapshot(doc), serialize_page_snapshot(load(c, "page-golden")));
}

// Sync hashes these bytes, so texts the writer copies straight through must come out exactly as
// the JSON library writes them, damaged UTF-8 included.
TEST(PageSnapshots, TextsAreWrittenAsTheJsonLibraryWritesThem) {
  // Besides plain and escaped texts, the list has bytes that are not valid UTF-8: stray bytes, an
  // encoded surrogate, an overlong form and a sequence cut short. The NUL case passes its length,
  // 10, because a string built from the bare literal would end at the NUL. Some texts put the
  // special byte late, after a run that needs no escape.
  const std::string texts[] = {"",
                               "plain",
                               "中文 📄",
                               "tab\there",
                               "quote \" and \\",
                               "\x7f del",
                               "\xff\xfe bad",
                               "\xed\xa0\x80",
                               "\xc0\xaf",
                               "cut \xe4\xb8",
                               "\u2028 sep",
                               std::string("nul \0 byte", 10),
                               "eight by\"tes then a quote",
                               "中文中文中文 then \x1f late",
                               "long plain ascii text of 33 bytes",
                               "中文 中文 中文 中文 \x80 broken"};
  for (const std::string& text : texts) {
    PageSnapshot s;
    s.page.id = text;
    s.page.title = text;
    s.page.parent_id = text;
    std::string written = serialize_page_snapshot(s);
    // Only the start of the output is compared. The keys id, parent_id and title come first in the
    // record, so three uses of the same text, two plain fields and one nullable, are covered and
    // the default values behind them do not matter.
    std::string expected = "{\"page\":{\"id\":" + to_json_text(Json(text)) +
                           ",\"parent_id\":" + to_json_text(Json(text)) +
                           ",\"title\":" + to_json_text(Json(text));
    EXPECT_TRUE(written.starts_with(expected)) << written;
  }
}

TEST(PageSnapshots, RoundTripThroughTextIntoAnotherWorkspace) {
  testing::TestWorkspace source;
  apply_in_transaction(source.conn(), doc_fixture());
  apply_in_transaction(source.conn(), database_fixture());
  testing::TestWorkspace target;

  for (const char* id : {"page-golden", "db-golden"}) {
    SCOPED_TRACE(id);
    PageSnapshot original = load(source.conn(), id);
    std::string text = serialize_page_snapshot(original);
    auto read = deserialize_page_snapshot(text);
    ASSERT_TRUE(read.ok()) << read.error().text();
    // Checks the text step alone, before anything is stored. If this holds and the comparison
    // after the second load fails, the fault lies in applying or loading, not in the JSON.
    EXPECT_EQ(*read, original);
    apply_in_transaction(target.conn(), *read);
    PageSnapshot copied = load(target.conn(), id);
    EXPECT_EQ(copied, original);
    // Equal values are not enough: the copy in the other workspace must also give the same text,
    // since that is what gets hashed.
    EXPECT_EQ(serialize_page_snapshot(copied), text);
  }
}

TEST(PageSnapshots, LoadingMissingAndPlainPages) {
  testing::TestWorkspace ws;
  Connection& c = ws.conn();
  // A page that does not exist is a successful load with nothing in it, not an error. Callers have
  // to check both layers, the Result and the optional inside it.
  EXPECT_EQ(load_page_snapshot(c, "nope").value(), std::nullopt);

  std::string id = ws.add_page("Plain");
  PageSnapshot plain = load(c, id);
  EXPECT_EQ(plain.page.title, "Plain");
  EXPECT_FALSE(plain.db_meta.has_value());
  EXPECT_TRUE(plain.blocks.empty() && plain.db_columns.empty() && plain.db_rows.empty());
  std::string text = serialize_page_snapshot(plain);
  // Empty lists are written as [] and a missing db_meta as null. No key is dropped, so a plain
  // page has the same outline as a database page.
  EXPECT_TRUE(text.ends_with(R"(,"blocks":[],"db_meta":null,"db_columns":[],"db_rows":[]})"))
      << text;
}

// The bulk read must give every page exactly what the one-page read gives, whatever the ids'
// byte order: children are paired with their pages by walking both in id order.
TEST(PageSnapshots, LoadingAllAgreesWithLoadingEach) {
  testing::TestWorkspace ws;
  Connection& c = ws.conn();
  apply_in_transaction(c, doc_fixture());
  apply_in_transaction(c, database_fixture());
  std::vector<std::string> ids{"page-golden", "db-golden"};
  for (const char* title : {"Z", "a", "é", "中"}) {
    std::string id = ws.add_page(title);
    ids.push_back(id);
    ws.add_block(id, "paragraph", title, title, "{}", 2);
    ws.add_block(id, "paragraph", "first", "first", "{}", 1);
  }
  ids.push_back(ws.add_page("empty"));
  // Ids whose order differs between bytes and characters, and one that prefixes another.
  for (const char* id : {"É", "e", "e-", "E"}) {
    PageSnapshot s = doc_fixture();
    s.page.id = id;
    // Block ids are unique across pages, and applying a block id that another page holds moves the
    // block. Without the prefix each copy would take b-0 to b-2 away from the page before it. With
    // it, page e gets eb-0 and page e- gets e-b-0.
    for (BlockRow& b : s.blocks) b.id = std::string(id) + b.id;
    apply_in_transaction(c, s);
    ids.push_back(id);
  }
  auto all = load_all_page_snapshots(c);
  ASSERT_TRUE(all.ok()) << all.error().text();
  ASSERT_EQ(all->size(), ids.size());
  // Strictly rising ids also rule out a page that is listed twice. Strings compare by unsigned
  // bytes, so the four ids added last come out as E, e, e-, É: É starts with byte 0xC3, above all
  // ASCII letters.
  for (size_t i = 1; i < all->size(); ++i) EXPECT_LT((*all)[i - 1].page.id, (*all)[i].page.id);
  for (const PageSnapshot& snapshot : *all) EXPECT_EQ(snapshot, load(c, snapshot.page.id));
}

TEST(PageSnapshots, LoadingRefusesWrongStorageClasses) {
  testing::TestWorkspace ws;
  Connection& c = ws.conn();
  apply_in_transaction(c, doc_fixture());
  apply_in_transaction(c, database_fixture());
  // The index in a message counts result columns from zero, in the record's field order:
  // is_favorite is the seventh field of PageRow, so it is reported as index 6.
  struct Case {
    const char* page;
    const char* sql;
    const char* message;
  };
  // Each value is one that SQLite stores as given: column affinity does not convert a blob, and
  // neither 'yes' nor 1.5 can become an integer without loss. The loader must refuse them instead
  // of coercing them.
  const Case cases[] = {
      {"page-golden", "UPDATE pages SET is_favorite = 'yes'",
       "Invalid column type Text at index: 6"},
      {"page-golden", "UPDATE pages SET cover = x'33'", "Invalid column type Blob at index: 4"},
      {"page-golden", "UPDATE blocks SET sort_order = 1.5", "Invalid column type Real at index: 5"},
      {"page-golden", "UPDATE blocks SET props_json = x'7b7d'",
       "Invalid column type Blob at index: 4"},
      {"db-golden", "UPDATE db_meta SET group_by_col_id = x'31'",
       "Invalid column type Blob at index: 1"},
      {"db-golden", "UPDATE db_columns SET width = 'wide'", "Invalid column type Text at index: 4"},
      {"db-golden", "UPDATE db_rows SET linked_page_id = x'35'",
       "Invalid column type Blob at index: 2"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.sql);
    // Never committed: at the end of each round the destructor rolls the UPDATE back, so the next
    // case starts from sound rows again and can fail only for its own reason.
    Transaction tx = Transaction::begin(c).value();
    exec_sql(c, test.sql);
    auto loaded = load_page_snapshot(c, test.page);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().kind(), ErrorKind::Sqlite);
    EXPECT_NE(loaded.error().message().find(test.message), std::string::npos)
        << loaded.error().message();
  }
}

TEST(PageSnapshots, ApplyReplacesContentInPlace) {
  testing::TestWorkspace ws;
  Connection& c = ws.conn();
  apply_in_transaction(c, database_fixture());
  std::string other = ws.add_page("Other");
  std::string target = ws.add_page("Target");
  std::string moved_block = ws.add_block(other, "paragraph", "x", "x");
  ws.add_block("db-golden", "paragraph", "old", "old");
  exec_sql(c, "INSERT INTO page_links VALUES ('db-golden', '" + target + "', 'e')");
  exec_sql(c, "INSERT INTO page_versions VALUES ('v1', 'db-golden', '" + std::string(kT1) +
                  "', 't', 'edit', 1, '{}')");
  // Planted for the count further down. Finding no tombstone there means both that this one was
  // removed when the page was applied and that no new one was written.
  exec_sql(c, "INSERT INTO sync_tombstones VALUES ('db-golden', '2024-01-01T00:00:00.000Z')");

  PageSnapshot replacement = database_fixture();
  replacement.page.title = "新标题";
  // Every kind of content changes here: db_meta goes from present to absent, the columns from two
  // to one, and the two rows give way to one with a new id. Anything left over from the first
  // apply would break the comparison after loading.
  replacement.db_meta.reset();
  replacement.db_columns.pop_back();
  replacement.db_rows = {{"row-3", "{}", std::nullopt, 0, kT1, kT1}};
  replacement.blocks = {{moved_block, "heading1", "h", "h", "{}", 0, kT1, kT1}};
  apply_in_transaction(c, replacement);

  EXPECT_EQ(load(c, "db-golden"), replacement);
  // The page row was updated, not replaced: nothing cascaded and no delete trigger fired.
  EXPECT_EQ(count_rows(c, "SELECT COUNT(*) FROM page_links WHERE source_page_id = 'db-golden'"), 1);
  EXPECT_EQ(count_rows(c, "SELECT COUNT(*) FROM page_versions WHERE page_id = 'db-golden'"), 1);
  EXPECT_EQ(count_rows(c, "SELECT COUNT(*) FROM sync_tombstones"), 0);
  EXPECT_EQ(count_rows(c, "SELECT COUNT(*) FROM db_meta"), 0);
  EXPECT_EQ(count_rows(c, "SELECT COUNT(*) FROM pages_fts WHERE title = '新标题'"), 1);
  // A block id of another page moves to the applied page.
  EXPECT_EQ(count_rows(c, "SELECT COUNT(*) FROM blocks WHERE page_id = '" + other + "'"), 0);
  // The search index has to follow the moved block as well: its entry must exist once and name the
  // new page.
  EXPECT_EQ(count_rows(c, "SELECT COUNT(*) FROM blocks_fts WHERE block_id = '" + moved_block +
                              "' AND page_id = 'db-golden'"),
            1);
  // The trashed flag is carried like any other value.
  EXPECT_EQ(count_rows(c, "SELECT is_trashed FROM pages WHERE id = 'db-golden'"), 1);
}

TEST(PageSnapshots, FailedApplyIsUndoneByTheCallersRollback) {
  testing::TestWorkspace ws;
  Connection& c = ws.conn();
  apply_in_transaction(c, database_fixture());
  // Added after the first apply, so only the second one meets it. RAISE(ABORT) undoes just the
  // failing INSERT and keeps the transaction open, so whatever the apply wrote before that stays
  // until the caller rolls back.
  exec_sql(
      c,
      "CREATE TRIGGER block_rows BEFORE INSERT ON db_rows BEGIN SELECT RAISE(ABORT, 'blocked'); "
      "END");
  PageSnapshot changed = database_fixture();
  changed.page.title = "changed";
  {
    // The braces end the transaction's life before the page is loaded again. It was not committed,
    // so its destructor rolls back, and the load below sees the stored state and not the
    // half-applied one.
    Transaction tx = Transaction::begin(c).value();
    Status applied = apply_page_snapshot(c, changed);
    ASSERT_FALSE(applied.ok());
    EXPECT_EQ(applied.error().text(), "SQLite error: blocked");
  }
  PageSnapshot after = load(c, "db-golden");
  EXPECT_EQ(after.page.title, "项目");
  EXPECT_EQ(after.db_rows.size(), 2u);
}

// A minimal snapshot text; cases extend or edit it. Its texts outgrow the short-string buffer
// so that a reader leaving a record half-built shows up under the leak checker.
std::string snapshot_text(const std::string& page_extra = "", const std::string& top_extra = "") {
  // Both extras must start with a comma: page_extra lands behind updated_at inside the page
  // object, top_extra behind the last list. The nullable keys parent_id, cover and db_meta are
  // left out, so a case can add them without making a duplicate.
  return R"({"page":{"id":"p","title":"A title longer than sixteen bytes","icon":"i","page_type":"doc","is_favorite":0,)"
         R"("is_trashed":0,"sort_order":0,"created_at":"c","updated_at":"u")" +
         page_extra + R"(},"blocks":[],"db_columns":[],"db_rows":[])" + top_extra + "}";
}

// The minimal text with its first `from` replaced by `to`.
std::string edited(const std::string& from, const std::string& to) {
  // The search text has to be present, and the check names it if it is not. Otherwise an outdated
  // case would show up only as an out_of_range exception from replace.
  std::string text = snapshot_text();
  size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

TEST(PageSnapshots, ReaderAcceptsFlexibleForms) {
  // An array has no keys to leave out, so all 11 fields must be there by position, with null
  // standing for parent_id and cover.
  const std::string page_array = R"(["p",null,"T","i",null,"doc",0,0,0,"c","u"])";
  const std::string block =
      R"({"sort_order":-9223372036854775808,"updated_at":"u","created_at":"c",)"
      R"("props_json":"{}","plain_text":"","content":"","block_type":"b","id":"x"})";
  // The forms differ but mean the same page, so one set of checks serves them all: id p, and
  // nothing in any nullable field.
  const std::pair<const char*, std::string> cases[] = {
      {"nullable keys left out", snapshot_text()},
      {"nullable keys given as null",
       snapshot_text(R"(,"parent_id":null,"cover":null)", R"(,"db_meta":null)")},
      {"unknown keys skipped",
       snapshot_text(R"(,"extra":{"deep":[1,{"x":null}]})", R"(,"version":2)")},
      {"keys in any order and white space",
       " { \"db_rows\" : [ ] , \"db_columns\":[], \"blocks\":[], \"page\": " + page_array + " } "},
      {"records as arrays", "[" + page_array + ",[],null,[],[]]"},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    auto read = deserialize_page_snapshot(text);
    ASSERT_TRUE(read.ok()) << read.error().text();
    EXPECT_EQ(read->page.id, "p");
    EXPECT_EQ(read->page.parent_id, std::nullopt);
    EXPECT_EQ(read->page.cover, std::nullopt);
    EXPECT_EQ(read->db_meta, std::nullopt);
  }

  // Mixes both record forms in one text: arrays for page, db_meta and the column, objects for the
  // block and the row. The sort order and the width are the two ends of the int64 range, which a
  // detour through double could not keep exactly at the upper end.
  auto full = deserialize_page_snapshot(
      R"({"page":)" + page_array + R"(,"blocks":[)" + block +
      R"(],"db_meta":["board",null],"db_columns":[["c","n","t","[]",9223372036854775807,1]],)"
      R"("db_rows":[{"id":"r","cells_json":"{}","sort_order":0,"created_at":"c","updated_at":"u"}]})");
  ASSERT_TRUE(full.ok()) << full.error().text();
  EXPECT_EQ(full->blocks.at(0).sort_order, INT64_MIN);
  EXPECT_EQ(full->db_meta, (DbMetaRow{"board", std::nullopt}));
  EXPECT_EQ(full->db_columns.at(0).width, INT64_MAX);
  EXPECT_EQ(full->db_rows.at(0).linked_page_id, std::nullopt);
}

TEST(PageSnapshots, ReaderRefusesWhatDoesNotMatch) {
  const std::string good_row =
      R"({"id":"r","cells_json":"{}","sort_order":0,"created_at":"c","updated_at":"u"})";
  // Most cases change one thing in a valid text, so the message can be tied to it. The repeated
  // is_favorite also has the wrong type, yet it must be reported as a duplicate. 1e2 is refused
  // although it equals 100, because its form is floating point, and 9223372036854775808 is one
  // more than an int64 can hold. List positions count from zero: behind good_row, the bad record
  // is db_rows[1].
  const std::pair<std::string, std::string> cases[] = {
      {edited(R"("blocks":[],)", ""), "missing field `blocks`"},
      {edited(R"("page":{"id":"p",)", R"("other":{"id":"p",)"), "missing field `page`"},
      {edited(R"("title":"A title longer than sixteen bytes",)", ""),
       "page: missing field `title`"},
      {snapshot_text(R"(,"is_favorite":true)"), "duplicate field `is_favorite`"},
      {snapshot_text("", R"(,"page":{})"), "duplicate field `page`"},
      {edited(R"("is_favorite":0)", R"("is_favorite":true)"),
       "page.is_favorite: invalid type: boolean `true`, expected i64"},
      {edited(R"("sort_order":0)", R"("sort_order":1.5)"),
       "page.sort_order: invalid type: floating point `1.5`, expected i64"},
      {edited(R"("sort_order":0)", R"("sort_order":"1")"),
       "page.sort_order: invalid type: string \"1\", expected i64"},
      {edited(R"("sort_order":0)", R"("sort_order":1e2)"),
       "page.sort_order: invalid type: floating point"},
      {edited(R"("sort_order":0)", R"("sort_order":9223372036854775808)"),
       "page.sort_order: invalid value: integer `9223372036854775808`, expected i64"},
      {edited(R"("id":"p","title":"A title longer than sixteen bytes")",
              R"("id":"an id longer than sixteen bytes","title":null)"),
       "page.title: invalid type: null, expected a string"},
      {edited(R"("id":"p")", R"("id":"p","parent_id":7)"),
       "page.parent_id: invalid type: integer `7`, expected a string"},
      {R"({"page":["p",null,"T","i",null,"doc",0,0,0,"c","u","x"],"blocks":[],"db_columns":[],"db_rows":[]})",
       "page: invalid length 12, expected struct PageRow with 11 elements"},
      {R"({"page":"p","blocks":[],"db_columns":[],"db_rows":[]})",
       "page: invalid type: string \"p\", expected struct PageRow"},
      {edited(R"("blocks":[])", R"("blocks":null)"),
       "blocks: invalid type: null, expected a sequence"},
      {snapshot_text("", R"(,"db_meta":"x")"),
       "db_meta: invalid type: string \"x\", expected struct DbMetaRow"},
      {snapshot_text("", R"(,"db_meta":{"group_by_col_id":null})"),
       "db_meta: missing field `active_view`"},
      {edited(
           R"("db_rows":[])",
           R"("db_rows":[)" + good_row +
               R"(,{"id":"a row id longer than sixteen bytes","cells_json":"{}","linked_page_id":5}])"),
       "db_rows[1].linked_page_id: invalid type: integer `5`, expected a string"},
      {edited(R"("db_rows":[])", R"("db_rows":[)" + good_row + R"(,{"id":"r"}])"),
       "db_rows[1]: missing field `cells_json`"},
      {"null", "invalid type: null, expected struct PageSnapshot"},
      {snapshot_text() + " x", "trailing characters"},
      {R"({"page":)", "EOF while parsing"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    auto read = deserialize_page_snapshot(text);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().kind(), ErrorKind::Json);
    // Looks for a part of the message, so the reader may add details, such as a position, around
    // it.
    EXPECT_NE(read.error().message().find(message), std::string::npos) << read.error().message();
  }
}

}  // namespace
}  // namespace quirlo
