// Page content hashes: of one page as read, and of every live page straight from the rows, so
// that a pass finds what changed without building the pages that did not.
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <limits>
#include <unordered_map>

#include "kb/sources.h"
#include "markdown/text_encoding.h"

namespace quirlo {
namespace {

// The hashed text of a page: its head, then its blocks, columns and rows in the page's order.
void add_head(Sha256Stream& hash, std::string_view title, std::string_view icon,
              std::string_view page_type) {
  hash.add(title).add("|").add(icon).add("|").add(page_type);
}
void add_block(Sha256Stream& hash, std::string_view id, std::string_view block_type,
               std::string_view content, std::string_view plain_text, std::string_view props_json) {
  const std::string_view pieces[] = {"\nB:",  id,  "|",        block_type, "|",
                                     content, "|", plain_text, "|",        props_json};
  // A short block is one update: a pass hashes every block, and each update costs a call into
  // the digest on a page's state that rows of other pages have pushed out of the cache.
  std::array<char, 2048> joined;
  size_t size = 0;
  for (std::string_view piece : pieces) size += piece.size();
  if (size > joined.size()) {
    for (std::string_view piece : pieces) hash.add(piece);
    return;
  }
  size_t at = 0;
  for (std::string_view piece : pieces) {
    std::copy(piece.begin(), piece.end(), joined.begin() + static_cast<std::ptrdiff_t>(at));
    at += piece.size();
  }
  hash.add(std::string_view(joined.data(), size));
}
void add_column(Sha256Stream& hash, std::string_view id, std::string_view name,
                std::string_view col_type) {
  hash.add("\nC:").add(id).add("|").add(name).add("|").add(col_type);
}
void add_row(Sha256Stream& hash, std::string_view id, std::string_view cells_json) {
  hash.add("\nR:").add(id).add("|").add(cells_json);
}

struct PageInProgress {
  std::string id, title, icon, page_type;
  Sha256Stream hash;
  // Blocks met so far came in the page's order (sort order, then row): while they do, they are
  // hashed as they come.
  bool in_order = true;
  int64_t last_sort_order = std::numeric_limits<int64_t>::min();
};

// The listed page of a row; a page's rows mostly come one after another, so it is looked up once
// for each run of them.
class PageLookup {
 public:
  PageLookup(std::vector<PageInProgress>& pages,
             const std::unordered_map<std::string_view, size_t>& index)
      : pages_(pages), index_(index) {}
  PageInProgress* find(std::string_view page_id) {
    if (page_id == last_id_) return last_;
    last_id_ = page_id;
    auto found = index_.find(last_id_);
    last_ = found == index_.end() ? nullptr : &pages_[found->second];
    return last_;
  }

 private:
  std::vector<PageInProgress>& pages_;
  const std::unordered_map<std::string_view, size_t>& index_;
  std::string last_id_;
  PageInProgress* last_ = nullptr;
};

// The blocks of every listed page, read in table order (a page's rows in the page's order would
// cost a lookup per row). A page whose blocks are not stored in its order is left out of order,
// to be hashed again from its own rows.
Status feed_blocks(Connection& conn, std::vector<PageInProgress>& pages,
                   const std::unordered_map<std::string_view, size_t>& index) {
  Statement stmt = TRY(conn.prepare(
      "SELECT page_id, sort_order, id, block_type, content, plain_text, props_json FROM blocks "
      "ORDER BY rowid"));
  PageLookup lookup(pages, index);
  while (TRY(stmt.step())) {
    PageInProgress* page = lookup.find(TRY(stmt.text_view(0)));
    if (!page || !page->in_order) continue;
    // Rows come by rowid, so equal sort orders are in the page's order already.
    const bool whole = sqlite3_column_type(stmt.raw(), 1) == SQLITE_INTEGER;
    const int64_t sort_order = whole ? sqlite3_column_int64(stmt.raw(), 1) : 0;
    if (!whole || sort_order < page->last_sort_order) {
      page->in_order = false;
      continue;
    }
    page->last_sort_order = sort_order;
    add_block(page->hash, TRY(stmt.text_view(2)), TRY(stmt.text_view(3)), TRY(stmt.text_view(4)),
              TRY(stmt.text_view(5)), TRY(stmt.text_view(6)));
  }
  return {};
}

// A page's hash again from its head and its blocks read in its order.
Status hash_in_page_order(Statement& blocks, PageInProgress& page) {
  page.hash = Sha256Stream();
  add_head(page.hash, page.title, page.icon, page.page_type);
  blocks.reset();
  blocks.bind(1, page.id);
  while (TRY(blocks.step())) {
    add_block(page.hash, TRY(blocks.text_view(0)), TRY(blocks.text_view(1)),
              TRY(blocks.text_view(2)), TRY(blocks.text_view(3)), TRY(blocks.text_view(4)));
  }
  return {};
}

// Feeds each row of `sql` (the page id in column 0, then `columns` texts, in the page's order) to
// the hash of its database page; rows of other pages are skipped.
template <size_t columns, typename Add>
Status feed_database_rows(Connection& conn, std::string_view sql,
                          std::vector<PageInProgress>& pages,
                          const std::unordered_map<std::string_view, size_t>& index, Add add) {
  Statement stmt = TRY(conn.prepare(std::string(sql)));
  PageLookup lookup(pages, index);
  while (TRY(stmt.step())) {
    PageInProgress* page = lookup.find(TRY(stmt.text_view(0)));
    if (!page || page->page_type != "database") continue;
    std::string_view texts[columns];
    for (size_t i = 0; i < columns; ++i) texts[i] = TRY(stmt.text_view(static_cast<int>(i) + 1));
    add(page->hash, texts);
  }
  return {};
}

}  // namespace

std::string kb_page_content_hash(const KbPageSource& page) {
  Sha256Stream hash;
  add_head(hash, page.title, page.icon, page.page_type);
  for (const KbPageBlock& b : page.blocks) {
    add_block(hash, b.id, b.block_type, b.content, b.plain_text, b.props_json);
  }
  for (const KbPageColumn& c : page.columns) add_column(hash, c.id, c.name, c.col_type);
  for (const KbPageRow& r : page.rows) add_row(hash, r.id, r.cells_json);
  return hash.hex();
}

// The rows kb_load_all_page_sources reads, each page's in its order.
Result<std::vector<KbPageHash>> kb_live_page_hashes(Connection& conn) {
  std::vector<PageInProgress> pages;
  {
    Statement stmt =
        TRY(conn.prepare("SELECT id, title, icon, page_type FROM pages WHERE is_trashed = 0 "
                         "ORDER BY sort_order ASC, rowid ASC"));
    while (TRY(stmt.step())) {
      PageInProgress& page = pages.emplace_back();
      page.id = TRY(stmt.text(0));
      page.title = TRY(stmt.text(1));
      page.icon = TRY(stmt.text(2));
      page.page_type = TRY(stmt.text(3));
      add_head(page.hash, page.title, page.icon, page.page_type);
    }
  }
  std::unordered_map<std::string_view, size_t> index;
  for (size_t i = 0; i < pages.size(); ++i) index.emplace(pages[i].id, i);
  TRY_STATUS(feed_blocks(conn, pages, index));
  Statement in_page_order =
      TRY(conn.prepare("SELECT id, block_type, content, plain_text, props_json FROM blocks "
                       "WHERE page_id = ?1 ORDER BY sort_order ASC, rowid ASC"));
  for (PageInProgress& page : pages) {
    if (!page.in_order) TRY_STATUS(hash_in_page_order(in_page_order, page));
  }
  TRY_STATUS(feed_database_rows<3>(
      conn,
      "SELECT c.page_id, c.id, c.name, c.col_type FROM db_columns c JOIN pages p ON p.id = "
      "c.page_id AND p.is_trashed = 0 AND p.page_type = 'database' "
      "ORDER BY c.page_id, c.sort_order ASC, c.rowid ASC",
      pages, index,
      [](Sha256Stream& hash, const std::string_view* t) { add_column(hash, t[0], t[1], t[2]); }));
  TRY_STATUS(feed_database_rows<2>(
      conn,
      "SELECT r.page_id, r.id, r.cells_json FROM db_rows r JOIN pages p ON p.id = r.page_id AND "
      "p.is_trashed = 0 AND p.page_type = 'database' "
      "ORDER BY r.page_id, r.sort_order ASC, r.created_at ASC",
      pages, index,
      [](Sha256Stream& hash, const std::string_view* t) { add_row(hash, t[0], t[1]); }));
  std::vector<KbPageHash> out;
  out.reserve(pages.size());
  for (PageInProgress& page : pages) out.push_back({std::move(page.id), page.hash.hex()});
  return out;
}

}  // namespace quirlo
