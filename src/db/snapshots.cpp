/*
 * Copies whole pages between the database and PageSnapshot values: the page row with its blocks,
 * database settings, columns and rows. A single page is loaded through five prepared statements
 * that a reader can use for page after page, while all pages are loaded by scanning each table
 * once and finding each row's page in a map. Both ways order the lists by sort_order and then id,
 * so they agree. Applying updates the page row and replaces everything below it. It opens no
 * transaction itself, so a caller who needs all or nothing has to hold one.
 */
#include "db/snapshots.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace quirlo {
namespace {

// ---- Loading

Result<PageRow> read_page_row(const Statement& row) {
  // Columns are read by position, so both SELECTs that feed this must list these eleven in this
  // order. Two text columns swapped in the SQL would trade values without an error.
  PageRow page;
  page.id = TRY(row.text(0));
  page.parent_id = TRY(row.optional_text(1));
  page.title = TRY(row.text(2));
  page.icon = TRY(row.text(3));
  page.cover = TRY(row.optional_text(4));
  page.page_type = TRY(row.text(5));
  page.is_favorite = TRY(row.integer(6));
  page.is_trashed = TRY(row.integer(7));
  page.sort_order = TRY(row.integer(8));
  page.created_at = TRY(row.text(9));
  page.updated_at = TRY(row.text(10));
  return page;
}

// Fields are assigned one by one: leaving a braced initializer early through TRY would skip
// destroying the members already built.
Result<BlockRow> read_block_row(const Statement& row) {
  // Serves both ways of loading. The query over all pages puts its extra page_id after these eight
  // columns, so positions 0 to 7 mean the same in either.
  BlockRow block;
  block.id = TRY(row.text(0));
  block.block_type = TRY(row.text(1));
  block.content = TRY(row.text(2));
  block.plain_text = TRY(row.text(3));
  block.props_json = TRY(row.text(4));
  block.sort_order = TRY(row.integer(5));
  block.created_at = TRY(row.text(6));
  block.updated_at = TRY(row.text(7));
  return block;
}

Result<DbColumnRow> read_column_row(const Statement& row) {
  DbColumnRow column;
  column.id = TRY(row.text(0));
  column.name = TRY(row.text(1));
  column.col_type = TRY(row.text(2));
  column.options_json = TRY(row.text(3));
  column.width = TRY(row.integer(4));
  column.sort_order = TRY(row.integer(5));
  return column;
}

Result<DbRowRow> read_row_row(const Statement& row) {
  DbRowRow out;
  out.id = TRY(row.text(0));
  out.cells_json = TRY(row.text(1));
  out.linked_page_id = TRY(row.optional_text(2));
  out.sort_order = TRY(row.integer(3));
  out.created_at = TRY(row.text(4));
  out.updated_at = TRY(row.text(5));
  return out;
}

// Reads every row of a child table in storage order (a plain scan: walking the page index
// instead costs a random lookup per row) and hands each to its page.
template <typename T>
Status attach_children(Connection& conn, std::string_view sql, int page_column,
                       const std::unordered_map<std::string_view, PageSnapshot*>& pages,
                       Result<T> (*read)(const Statement&), std::vector<T> PageSnapshot::*member) {
  Statement stmt = TRY(conn.prepare(sql));
  while (TRY(stmt.step())) {
    auto page = pages.find(TRY(stmt.text(page_column)));
    // A child whose page is not among those loaded is passed over before its other fields are
    // read, so it cannot fail the load.
    if (page != pages.end()) (page->second->*member).push_back(TRY(read(stmt)));
  }
  // The rows of one page can lie scattered through the scan, so sorting waits until all of them
  // are in.
  for (const auto& [id, snapshot] : pages) {
    std::sort((snapshot->*member).begin(), (snapshot->*member).end(), [](const T& a, const T& b) {
      // The id settles ties: two rows with sort_order 2 and ids b and a come out as a, b. Without
      // it std::sort could leave them either way round, and the same page could serialize to
      // different bytes.
      return a.sort_order != b.sort_order ? a.sort_order < b.sort_order : a.id < b.id;
    });
  }
  return {};
}

// ---- Applying

Status run_for_page(Connection& conn, std::string_view sql, std::string_view page_id) {
  // The statement passed in must take the page id as ?1 and have no other parameter to fill.
  Statement stmt = TRY(conn.prepare(sql));
  stmt.bind(1, page_id);
  return stmt.run();
}

Status upsert_page(Connection& conn, const PageRow& page) {
  // An upsert keeps the existing row, where the OR REPLACE used for blocks, columns and rows would
  // delete it and insert another. Every column except id takes the snapshot's value, created_at
  // and nulls included.
  Statement stmt = TRY(conn.prepare(
      "INSERT INTO pages (id, parent_id, title, icon, cover, page_type, is_favorite, is_trashed, "
      "sort_order, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11) "
      "ON CONFLICT(id) DO UPDATE SET parent_id = excluded.parent_id, title = excluded.title, "
      "icon = excluded.icon, cover = excluded.cover, page_type = excluded.page_type, "
      "is_favorite = excluded.is_favorite, is_trashed = excluded.is_trashed, "
      "sort_order = excluded.sort_order, created_at = excluded.created_at, "
      "updated_at = excluded.updated_at"));
  stmt.bind(1, page.id)
      .bind(2, page.parent_id)
      .bind(3, page.title)
      .bind(4, page.icon)
      .bind(5, page.cover)
      .bind(6, page.page_type)
      .bind(7, page.is_favorite)
      .bind(8, page.is_trashed)
      .bind(9, page.sort_order)
      .bind(10, page.created_at)
      .bind(11, page.updated_at);
  return stmt.run();
}

Status insert_blocks(Connection& conn, const std::string& page_id,
                     const std::vector<BlockRow>& blocks) {
  // The page's own blocks are already deleted when this runs. OR REPLACE deals with an id that is
  // still taken, by a block of another page or by an earlier one in the same list: the later write
  // wins instead of failing.
  Statement stmt = TRY(conn.prepare(
      "INSERT OR REPLACE INTO blocks (id, page_id, block_type, content, plain_text, props_json, "
      "sort_order, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"));
  for (const BlockRow& block : blocks) {
    // One statement serves all blocks, and SQLite refuses new bindings on a statement that has
    // been stepped and not reset.
    stmt.reset();
    stmt.bind(1, block.id)
        .bind(2, page_id)
        .bind(3, block.block_type)
        .bind(4, block.content)
        .bind(5, block.plain_text)
        .bind(6, block.props_json)
        .bind(7, block.sort_order)
        .bind(8, block.created_at)
        .bind(9, block.updated_at);
    TRY_STATUS(stmt.run());
  }
  return {};
}

Status insert_meta(Connection& conn, const std::string& page_id, const DbMetaRow& meta) {
  // A plain INSERT is enough, because apply_page_snapshot has just deleted the page's old record.
  Statement stmt = TRY(conn.prepare(
      "INSERT INTO db_meta (page_id, active_view, group_by_col_id) VALUES (?1, ?2, ?3)"));
  stmt.bind(1, page_id).bind(2, meta.active_view).bind(3, meta.group_by_col_id);
  return stmt.run();
}

Status insert_columns(Connection& conn, const std::string& page_id,
                      const std::vector<DbColumnRow>& columns) {
  // As with blocks, a column id still in use elsewhere is taken over by this page.
  Statement stmt = TRY(conn.prepare(
      "INSERT OR REPLACE INTO db_columns (id, page_id, name, col_type, options_json, width, "
      "sort_order) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"));
  for (const DbColumnRow& column : columns) {
    stmt.reset();
    stmt.bind(1, column.id)
        .bind(2, page_id)
        .bind(3, column.name)
        .bind(4, column.col_type)
        .bind(5, column.options_json)
        .bind(6, column.width)
        .bind(7, column.sort_order);
    TRY_STATUS(stmt.run());
  }
  return {};
}

Status insert_rows(Connection& conn, const std::string& page_id,
                   const std::vector<DbRowRow>& rows) {
  Statement stmt = TRY(conn.prepare(
      "INSERT OR REPLACE INTO db_rows (id, page_id, cells_json, linked_page_id, sort_order, "
      "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"));
  for (const DbRowRow& row : rows) {
    stmt.reset();
    stmt.bind(1, row.id)
        .bind(2, page_id)
        .bind(3, row.cells_json)
        .bind(4, row.linked_page_id)
        .bind(5, row.sort_order)
        .bind(6, row.created_at)
        .bind(7, row.updated_at);
    TRY_STATUS(stmt.run());
  }
  return {};
}

}  // namespace

Result<PageSnapshotReader> PageSnapshotReader::prepare(Connection& conn) {
  PageSnapshotReader reader;
  // All five statements take the page id as ?1, which lets load bind them in one loop.
  reader.page_ = TRY(conn.prepare(
      "SELECT id, parent_id, title, icon, cover, page_type, is_favorite, is_trashed, sort_order, "
      "created_at, updated_at FROM pages WHERE id = ?1"));
  // This ORDER BY must stay in step with the comparison in attach_children, or a page loaded alone
  // would differ from the same page loaded with all the others.
  reader.blocks_ = TRY(conn.prepare(
      "SELECT id, block_type, content, plain_text, props_json, sort_order, "
      "created_at, updated_at FROM blocks WHERE page_id = ?1 ORDER BY sort_order, id"));
  reader.meta_ =
      TRY(conn.prepare("SELECT active_view, group_by_col_id FROM db_meta WHERE page_id = ?1"));
  reader.columns_ =
      TRY(conn.prepare("SELECT id, name, col_type, options_json, width, sort_order FROM db_columns "
                       "WHERE page_id = ?1 ORDER BY sort_order, id"));
  reader.rows_ =
      TRY(conn.prepare("SELECT id, cells_json, linked_page_id, sort_order, created_at, updated_at "
                       "FROM db_rows WHERE page_id = ?1 ORDER BY sort_order, id"));
  return reader;
}

Result<std::optional<PageSnapshot>> PageSnapshotReader::load(std::string_view page_id) {
  // Left reset, however the read ends: a statement left mid-way would keep its read open.
  struct Reset {
    PageSnapshotReader& reader;
    ~Reset() {
      for (Statement* stmt :
           {&reader.page_, &reader.blocks_, &reader.meta_, &reader.columns_, &reader.rows_})
        stmt->reset();
    }
  } reset{*this};
  // Binding works here because the guard of the previous load left the statements reset. The new
  // guard is already in place, so an early return through TRY resets them too.
  for (Statement* stmt : {&page_, &blocks_, &meta_, &columns_, &rows_}) stmt->bind(1, page_id);
  // An unknown page is a successful result with nothing in it, distinct from an error, and the
  // other four statements are not run.
  if (!TRY(page_.step())) return std::optional<PageSnapshot>();
  PageSnapshot snapshot;
  snapshot.page = TRY(read_page_row(page_));
  snapshot.blocks = TRY(collect_db_rows(blocks_, read_block_row));
  snapshot.db_meta = TRY(query_db_meta_row(meta_, page_id));
  snapshot.db_columns = TRY(collect_db_rows(columns_, read_column_row));
  snapshot.db_rows = TRY(collect_db_rows(rows_, read_row_row));
  return std::optional<PageSnapshot>(std::move(snapshot));
}

Result<std::optional<PageSnapshot>> load_page_snapshot(Connection& conn, std::string_view page_id) {
  // Compiles five statements for a single page; a caller with many pages to load should keep one
  // reader and call load on it.
  PageSnapshotReader reader = TRY(PageSnapshotReader::prepare(conn));
  return reader.load(page_id);
}

Result<std::vector<PageSnapshot>> load_all_page_snapshots(Connection& conn) {
  std::vector<PageSnapshot> pages;
  Statement page_stmt = TRY(conn.prepare(
      "SELECT id, parent_id, title, icon, cover, page_type, is_favorite, is_trashed, sort_order, "
      "created_at, updated_at FROM pages"));
  while (TRY(page_stmt.step())) pages.emplace_back().page = TRY(read_page_row(page_stmt));
  // std::string orders by bytes, as SQLite's binary collation does.
  std::sort(pages.begin(), pages.end(),
            [](const PageSnapshot& a, const PageSnapshot& b) { return a.page.id < b.page.id; });
  // Built only once pages has its final size and order, since the map holds pointers to its
  // elements and views of their id strings. Adding to pages or sorting it after this would leave
  // both pointing at the wrong thing.
  std::unordered_map<std::string_view, PageSnapshot*> by_id;
  by_id.reserve(pages.size());
  for (PageSnapshot& snapshot : pages) by_id.emplace(snapshot.page.id, &snapshot);
  // The number passed is the position of page_id, which follows the record's own fields: 8 after
  // the eight of a block, and 6 after the six of a column or a row.
  TRY_STATUS(attach_children(conn,
                             "SELECT id, block_type, content, plain_text, props_json, sort_order, "
                             "created_at, updated_at, page_id FROM blocks",
                             8, by_id, read_block_row, &PageSnapshot::blocks));
  TRY_STATUS(attach_children(
      conn, "SELECT id, name, col_type, options_json, width, sort_order, page_id FROM db_columns",
      6, by_id, read_column_row, &PageSnapshot::db_columns));
  TRY_STATUS(attach_children(conn,
                             "SELECT id, cells_json, linked_page_id, sort_order, created_at, "
                             "updated_at, page_id FROM db_rows",
                             6, by_id, read_row_row, &PageSnapshot::db_rows));
  Statement meta = TRY(conn.prepare("SELECT page_id, active_view, group_by_col_id FROM db_meta"));
  // A page holds at most one such record, in an optional and not a list, so attach_children does
  // not fit and the rows are matched to their pages here.
  while (TRY(meta.step())) {
    auto page = by_id.find(TRY(meta.text(0)));
    if (page == by_id.end()) continue;
    DbMetaRow row;
    row.active_view = TRY(meta.text(1));
    row.group_by_col_id = TRY(meta.optional_text(2));
    page->second->db_meta = std::move(row);
  }
  return pages;
}

Status apply_page_snapshot(Connection& conn, const PageSnapshot& snapshot) {
  const std::string& page_id = snapshot.page.id;
  // The page row goes first: every child row refers to it. It is updated in place so that
  // the page's delete triggers (tombstone, version clean-up) never fire.
  TRY_STATUS(upsert_page(conn, snapshot.page));
  // Children are replaced without comparing them, so that those the snapshot lacks disappear. Each
  // delete has to precede its insert, or it would remove the rows just written.
  TRY_STATUS(run_for_page(conn, "DELETE FROM blocks WHERE page_id = ?1", page_id));
  TRY_STATUS(insert_blocks(conn, page_id, snapshot.blocks));
  TRY_STATUS(run_for_page(conn, "DELETE FROM db_meta WHERE page_id = ?1", page_id));
  // Without a record in the snapshot the delete above stands, and the page ends up with none.
  if (snapshot.db_meta) TRY_STATUS(insert_meta(conn, page_id, *snapshot.db_meta));
  TRY_STATUS(run_for_page(conn, "DELETE FROM db_columns WHERE page_id = ?1", page_id));
  TRY_STATUS(insert_columns(conn, page_id, snapshot.db_columns));
  TRY_STATUS(run_for_page(conn, "DELETE FROM db_rows WHERE page_id = ?1", page_id));
  TRY_STATUS(insert_rows(conn, page_id, snapshot.db_rows));
  // A page that has just been written is no longer deleted as far as sync is concerned.
  return run_for_page(conn, "DELETE FROM sync_tombstones WHERE page_id = ?1", page_id);
}

}  // namespace quirlo
