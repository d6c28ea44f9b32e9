// An import writes its block rows first and indexes them in one pass at the end, and resolves
// links before the rows are written: the indexes, search answers and derived columns must be
// what the per-row triggers and the plain computations give for the same rows.
#include "db/links.h"
#include "db/search.h"
#include "db/search_index.h"
#include "importer/import_test_support.h"
#include "support/workspace.h"

namespace quirlo::testing {
namespace {

using Rows = std::vector<std::vector<std::string>>;

Rows rows(Connection& conn, const std::string& sql, int columns) {
  Statement stmt = conn.prepare(sql).value();
  Rows out;
  while (stmt.step().value()) {
    std::vector<std::string>& row = out.emplace_back();
    for (int c = 0; c < columns; ++c)
      row.push_back(stmt.is_null(c) ? "NULL" : stmt.text(c).value());
  }
  return out;
}

// Links in paragraphs and table cells, an image, Chinese text, a folder page that a file of the
// same name takes over (its placeholder block is written and removed inside the import), code
// that holds a link-like text, and a table.
const std::vector<std::pair<std::string, std::string>> kTree = {
    {"Garden/Roses.md",
     "# Roses\n\n红玫瑰需要阳光 and [water](../Water.md)\n\n![pic](img/rose.png)\n\n"
     "| plant | see |\n|---|---|\n| rose | [tips](Tips.md) |\n\n```\n[not](Water.md)\n```"},
    {"Garden/Tips.md", "- prune in **spring**\n- 浇水 twice\n\n> quoted [roses](Roses.md)"},
    {"Garden.md", "# Garden\n\nthe garden page, see [[Water]]"},
    {"Water.md", "Water early. 早上浇水。\n\n![dot](data:image/png;base64,iVBORw0KGgo=)"},
    {"Plants.csv", "Name,Kind\nRose,shrub\nFern,leaf\n"},
};

TEST_F(ImportCommandsTest, ImportedBlocksAreIndexedAsPerRowInsertsIndexThem) {
  const std::string existing = workspace().add_page("Existing 花园");
  workspace().add_block(existing, "paragraph", "old garden text", "old garden text");
  Json result = tree(kTree);
  ASSERT_EQ(result["resolvedLinks"], 4);  // three relative links and the wiki link to Water

  // The same rows inserted one by one into a fresh workspace, triggers firing.
  TestWorkspace per_row;
  Connection& reference = per_row.conn();
  const std::string file = (workspace().data_dir() / kDatabaseFileName).string();
  ASSERT_TRUE(reference.exec("ATTACH DATABASE '" + file + "' AS imported").ok());
  for (const char* table : {"pages", "blocks", "db_meta", "db_columns", "db_rows", "page_links"}) {
    const std::string copy = std::string("INSERT INTO ") + table + " SELECT * FROM imported." +
                             table + " ORDER BY rowid";
    ASSERT_TRUE(reference.exec(copy).ok()) << table;
  }
  ASSERT_TRUE(reference.exec("DETACH DATABASE imported").ok());

  Connection& imported = workspace().conn();
  const std::string full_text =
      "SELECT r.block_id, f.page_id, f.plain_text, f.extra_text FROM blocks_fts f "
      "JOIN blocks_fts_rows r ON r.fts_rowid = f.rowid ORDER BY f.rowid";
  EXPECT_EQ(rows(imported, full_text, 4), rows(reference, full_text, 4));
  EXPECT_EQ(rows(imported, "SELECT CAST(COUNT(*) AS TEXT) FROM blocks_fts", 1),
            rows(reference, "SELECT CAST(COUNT(*) AS TEXT) FROM blocks_fts", 1));
  // The insert triggers are back as they were.
  const std::string triggers =
      "SELECT name, sql FROM sqlite_master WHERE type = 'trigger' "
      "ORDER BY name";
  EXPECT_EQ(rows(imported, triggers, 2), rows(reference, triggers, 2));

  ASSERT_TRUE(refresh_search_index(imported).ok());
  ASSERT_TRUE(refresh_search_index(reference).ok());
  const std::string indexed = "SELECT item, lowered FROM search_text ORDER BY item";
  EXPECT_EQ(rows(imported, indexed, 2), rows(reference, indexed, 2));
  for (const std::string query :
       {"garden", "玫瑰", "水", "早上浇水", "spring", "ros", "tips", "old garden", "无此词", "W"}) {
    Result<std::vector<SearchHit>> got = search_workspace_engine(workspace().db(), query);
    Result<std::vector<SearchHit>> want = search_workspace_engine(per_row.db(), query);
    ASSERT_TRUE(got.ok() && want.ok()) << query;
    EXPECT_EQ(to_json_text(search_hits_to_json(*got)), to_json_text(search_hits_to_json(*want)))
        << query;
  }
}

TEST_F(ImportCommandsTest, ImportedPlainTextAndPageLinksAreThoseOfTheStoredBlocks) {
  tree(kTree);
  Connection& conn = workspace().conn();
  // Blocks whose links were resolved take the plain text of what they now hold.
  Statement stored = conn.prepare(
                             "SELECT block_type, content, plain_text, props_json FROM blocks "
                             "WHERE content LIKE '%data-page-id%' OR props_json LIKE "
                             "'%data-page-id%'")
                         .value();
  int resolved = 0;
  while (stored.step().value()) {
    const BlockProps props = parse_block_props_or_empty(stored.text(3).value());
    EXPECT_EQ(stored.text(2).value(),
              block_plain_text(stored.text(0).value(), stored.text(1).value(), "", props))
        << stored.text(1).value();
    ++resolved;
  }
  EXPECT_EQ(resolved, 4);  // the wiki link to a file of the import among them
  const std::string links =
      "SELECT source_page_id, target_page_id, excerpt FROM page_links ORDER BY 1, 2";
  const Rows written = rows(conn, links, 3);
  EXPECT_GE(written.size(), 4u);
  for (const std::vector<std::string>& page : rows(conn, "SELECT id FROM pages", 1))
    ASSERT_TRUE(rebuild_page_links(conn, page[0]).ok());
  EXPECT_EQ(rows(conn, links, 3), written);
}

}  // namespace
}  // namespace quirlo::testing
