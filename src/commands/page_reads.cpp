#include <unordered_set>

#include "commands/page_tree.h"
#include "db/pages.h"
#include "db/read_beside_writes.h"
#include "util/json_text.h"

namespace quirlo {
namespace {

const std::string kSelectPages = "SELECT " + std::string(kPageColumns) + " FROM pages ";

Result<std::vector<Page>> query_pages(Connection& conn, const std::string& sql,
                                      std::optional<std::string_view> parameter = std::nullopt) {
  Statement stmt = TRY(conn.prepare(sql));
  if (parameter) stmt.bind(1, *parameter);
  std::vector<Page> pages;
  while (TRY(stmt.step())) pages.push_back(TRY(page_from_row(stmt)));
  return pages;
}

// Written as JSON text: a tree of tens of thousands of page records cost most of the answer.
// The count (from an index) sizes the text before the rows are written; `table` is how the rows'
// SELECT names the pages table.
Result<Json> answer_pages(Database& db, std::string_view table, const std::string& where,
                          std::string_view order, PageListForm form = PageListForm::records,
                          PageOrder sorted = PageOrder::as_read) {
  Json answer;
  TRY_STATUS(read_beside_writes(db, [&](Connection& conn) -> Status {
    const int64_t count = TRY(query_single_count(conn, "SELECT count(*) FROM pages " + where));
    Statement rows = TRY(conn.prepare("SELECT " + std::string(kPageColumns) + " FROM " +
                                      std::string(table) + " " + where + std::string(order)));
    answer = TRY(pages_json_value(rows, static_cast<size_t>(count), form, sorted));
    return {};
  }));
  return answer;
}

Json crumb_json(const Page& page) {
  Json crumb = Json::object();
  crumb["id"] = page.id;
  crumb["title"] = page.title;
  crumb["icon"] = page.icon;
  return crumb;
}

// Walks up through live parents; a missing or trashed parent, or a page met twice (a cycle of
// stored parent links), ends the walk.
Result<Json> breadcrumbs(Connection& conn, const Page& page) {
  Statement parent_query = TRY(conn.prepare(kSelectPages + "WHERE id = ?1 AND is_trashed = 0"));
  std::vector<Json> chain;
  std::unordered_set<std::string> visited;
  Page current = page;
  while (visited.insert(current.id).second) {
    chain.push_back(crumb_json(current));
    if (!current.parent_id) break;
    parent_query.reset();
    parent_query.bind(1, *current.parent_id);
    if (!TRY(parent_query.step())) break;
    current = TRY(page_from_row(parent_query));
  }
  Json root_first = Json::array();
  for (auto crumb = chain.rbegin(); crumb != chain.rend(); ++crumb) root_first.push_back(*crumb);
  return root_first;
}

Result<Json> backlinks(Connection& conn, std::string_view page_id) {
  Statement stmt = TRY(
      conn.prepare("SELECT pl.source_page_id, p.title, p.icon, pl.excerpt FROM page_links pl "
                   "JOIN pages p ON p.id = pl.source_page_id "
                   "WHERE pl.target_page_id = ?1 AND p.is_trashed = 0 ORDER BY p.updated_at DESC"));
  stmt.bind(1, page_id);
  Json links = Json::array();
  while (TRY(stmt.step())) {
    Json link = Json::object();
    link["sourcePageId"] = TRY(stmt.text(0));
    link["sourceTitle"] = TRY(stmt.text(1));
    link["sourceIcon"] = TRY(stmt.text(2));
    link["excerpt"] = TRY(stmt.text(3));
    links.push_back(std::move(link));
  }
  return links;
}

// The page, its blocks, where it sits and what links to it, as one answer written as text.
Result<Json> page_detail(Connection& conn, std::string_view page_id,
                         const std::optional<BlockRange>& range) {
  const Page page = TRY(get_page(conn, page_id));
  // Written as text: the blocks of a long page as values took ten times their text in memory,
  // which the first open after an idle trim took again page by page.
  JsonTextBytes out;
  const auto append = [&out](std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
  };
  append("{\"page\":");
  append(to_json_text(page_to_json(page)));
  append(",\"blocks\":");
  const size_t blocks =
      TRY(append_page_blocks_json_text(conn, page_id, out, range.value_or(BlockRange{})));
  if (range) {
    append(",\"blockCount\":");
    append(std::to_string(blocks));
  }
  if (range && range->from > 0) {
    out.push_back('}');
    return json_text_value(std::move(out));
  }
  append(",\"breadcrumbs\":");
  append(to_json_text(TRY(breadcrumbs(conn, page))));
  append(",\"backlinks\":");
  append(to_json_text(TRY(backlinks(conn, page_id))));
  append(",\"children\":");
  append(to_json_text(pages_to_json(TRY(query_pages(
      conn,
      kSelectPages +
          "WHERE parent_id = ?1 AND is_trashed = 0 ORDER BY sort_order ASC, created_at ASC",
      page_id)))));
  out.push_back('}');
  return json_text_value(std::move(out));
}

}  // namespace

Result<Json> list_pages(Database& db, PageListForm form) {
  // The live pages are nearly every row: the table read in its own order and sorted takes half
  // the time of the parent index's order, which reaches each row by a lookup of its own. They
  // are sorted by sort order, then creation time, as they are written.
  return answer_pages(db, "pages NOT INDEXED", "WHERE is_trashed = 0", "", form,
                      PageOrder::by_place);
}

Result<Json> list_trashed_pages(Database& db) {
  return answer_pages(db, "pages", "WHERE is_trashed = 1", " ORDER BY updated_at DESC");
}

Result<Json> get_page_detail(Database& db, std::string_view page_id,
                             std::optional<BlockRange> range) {
  Json answer;
  TRY_STATUS(read_beside_writes(db, [&](Connection& conn) -> Status {
    answer = TRY(page_detail(conn, page_id, range));
    return {};
  }));
  return answer;
}

}  // namespace quirlo
