#include "db/pages.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "util/idle_trim.h"
#include "util/json_text.h"
#include "util/mapped_buffer.h"

namespace quirlo {

Json page_to_json(const Page& p) {
  Json out = Json::object();
  out["id"] = p.id;
  out["parentId"] = p.parent_id ? Json(*p.parent_id) : Json(nullptr);
  out["title"] = p.title;
  out["icon"] = p.icon;
  out["cover"] = p.cover ? Json(*p.cover) : Json(nullptr);
  out["pageType"] = p.page_type;
  out["isFavorite"] = p.is_favorite;
  out["isTrashed"] = p.is_trashed;
  out["sortOrder"] = p.sort_order;
  out["createdAt"] = p.created_at;
  out["updatedAt"] = p.updated_at;
  return out;
}

Json pages_to_json(const std::vector<Page>& pages) {
  Json out = Json::array();
  for (const Page& p : pages) out.push_back(page_to_json(p));
  return out;
}

namespace {

// Bytes a page row may take beyond the first one's before the answer's text grows again.
constexpr size_t kRowSlack = 96;

// What a page is written with in each form: the text before each of its values (in
// kPageColumns' order) and after the last, the two flags and the writer of texts.
struct PageWriting {
  std::array<std::string_view, 11> before;
  std::string_view end;
  std::string_view yes;
  std::string_view no;
  void (*text)(std::string&, std::string_view);
};

const PageWriting kRecordWriting{
    {"{\"id\":", ",\"parentId\":", ",\"title\":", ",\"icon\":", ",\"cover\":", ",\"pageType\":",
     ",\"isFavorite\":", ",\"isTrashed\":", ",\"sortOrder\":", ",\"createdAt\":",
     ",\"updatedAt\":"},
    "}",
    "true",
    "false",
    append_json_string};
const PageWriting kRowWriting{{"[", ",", ",", ",", ",", ",", ",", ",", ",", ",", ","},
                              "]",
                              "1",
                              "0",
                              append_json_ascii_string};

// A page's value in column `column`: its text (or null where that is allowed).
Status append_text(std::string& out, const PageWriting& writing, const Statement& row, int column,
                   bool nullable = false) {
  out += writing.before[column];
  if (nullable && row.is_null(column)) {
    out += "null";
    return {};
  }
  writing.text(out, TRY(row.text_view(column)));
  return {};
}

Status append_flag(std::string& out, const PageWriting& writing, const Statement& row, int column) {
  out += writing.before[column];
  out += TRY(row.integer(column)) != 0 ? writing.yes : writing.no;
  return {};
}

}  // namespace

namespace {

Status append_row(std::string& row, const PageWriting& writing, const Statement& rows) {
  TRY_STATUS(append_text(row, writing, rows, 0));
  TRY_STATUS(append_text(row, writing, rows, 1, true));
  TRY_STATUS(append_text(row, writing, rows, 2));
  TRY_STATUS(append_text(row, writing, rows, 3));
  TRY_STATUS(append_text(row, writing, rows, 4, true));
  TRY_STATUS(append_text(row, writing, rows, 5));
  TRY_STATUS(append_flag(row, writing, rows, 6));
  TRY_STATUS(append_flag(row, writing, rows, 7));
  row += writing.before[8];
  row += std::to_string(TRY(rows.integer(8)));
  TRY_STATUS(append_text(row, writing, rows, 9));
  TRY_STATUS(append_text(row, writing, rows, 10));
  row += writing.end;
  return {};
}

// Sized from the first row: bytes grown step by step copy and fault in their whole length again
// at every step, which for tens of thousands of rows cost more than reading them.
void size_answer(JsonTextBytes& out, size_t bytes) { out.reserve(bytes); }

void append_bytes(JsonTextBytes& out, std::string_view bytes) {
  const auto* first = reinterpret_cast<const std::uint8_t*>(bytes.data());
  out.insert(out.end(), first, first + bytes.size());
}

// A written row in the scratch bytes, its creation time's stored text right after it.
struct PlacedRow {
  int64_t sort_order = 0;
  size_t at = 0;
  size_t row_length = 0;
  size_t key_length = 0;
};

// The rows in the pages' places: sorted here rather than by the engine, whose sort of tens of
// thousands of whole rows grew its buffer by doubling, copying and faulting it in at each step.
// Equal places keep the order the rows were read in.
Result<Json> pages_json_value_in_place_order(Statement& rows, size_t expected_rows,
                                             const PageWriting& writing) {
  std::optional<MappedBuffer> scratch;
  MappedBuffer placed(std::max<size_t>(expected_rows, 1) * sizeof(PlacedRow));
  size_t count = 0;
  size_t answer_bytes = 2;
  std::string row;
  while (TRY(rows.step())) {
    row.clear();
    TRY_STATUS(append_row(row, writing, rows));
    const std::string_view created_at = TRY(rows.text_view(9));
    if (!scratch) scratch.emplace(expected_rows * (row.size() + created_at.size() + kRowSlack));
    const PlacedRow place{TRY(rows.integer(8)), scratch->size(), row.size(), created_at.size()};
    char* bytes = scratch->extend(row.size() + created_at.size());
    std::copy(row.begin(), row.end(), bytes);
    std::copy(created_at.begin(), created_at.end(), bytes + row.size());
    std::memcpy(placed.extend(sizeof place), &place, sizeof place);
    answer_bytes += row.size() + 1;
    ++count;
  }
  JsonTextBytes out{'['};
  if (count == 0) {
    out.push_back(']');
    return json_text_value(std::move(out));
  }
  auto* first = reinterpret_cast<PlacedRow*>(placed.data());
  const char* text = scratch->data();
  auto key = [text](const PlacedRow& place) {
    return std::string_view(text + place.at + place.row_length, place.key_length);
  };
  std::sort(first, first + count, [&key](const PlacedRow& a, const PlacedRow& b) {
    if (a.sort_order != b.sort_order) return a.sort_order < b.sort_order;
    if (const int order = key(a).compare(key(b)); order != 0) return order < 0;
    return a.at < b.at;
  });
  size_answer(out, answer_bytes);
  for (const PlacedRow* place = first; place != first + count; ++place) {
    if (place != first) out.push_back(',');
    append_bytes(out, std::string_view(text + place->at, place->row_length));
  }
  out.push_back(']');
  return json_text_value(std::move(out));
}

}  // namespace

Result<Json> pages_json_value(Statement& rows, size_t expected_rows, PageListForm form,
                              PageOrder order) {
  const PageWriting& writing = form == PageListForm::rows ? kRowWriting : kRecordWriting;
  if (order == PageOrder::by_place)
    return pages_json_value_in_place_order(rows, expected_rows, writing);
  // Each row is written into a small buffer and appended to the answer's bytes, which become the
  // value as they are: the answer of 50,000 pages is 15 MB, and every copy of it faults in fresh
  // memory page by page.
  JsonTextBytes out{'['};
  std::string row;
  for (size_t written = 0; TRY(rows.step()); ++written) {
    row.clear();
    if (written > 0) row += ',';
    TRY_STATUS(append_row(row, writing, rows));
    if (written == 0) size_answer(out, 2 + expected_rows * (row.size() + kRowSlack));
    append_bytes(out, row);
  }
  out.push_back(']');
  return json_text_value(std::move(out));
}

Result<Page> page_from_row(const Statement& row) {
  Page p;
  p.id = TRY(row.text(0));
  p.parent_id = TRY(row.optional_text(1));
  p.title = TRY(row.text(2));
  p.icon = TRY(row.text(3));
  p.cover = TRY(row.optional_text(4));
  p.page_type = TRY(row.text(5));
  p.is_favorite = TRY(row.integer(6)) != 0;
  p.is_trashed = TRY(row.integer(7)) != 0;
  p.sort_order = TRY(row.integer(8));
  p.created_at = TRY(row.text(9));
  p.updated_at = TRY(row.text(10));
  return p;
}

Result<Block> block_from_row(const Statement& row) {
  Block b;
  b.props = parse_block_props_or_empty(TRY(row.text(5)));
  b.id = TRY(row.text(0));
  b.page_id = TRY(row.text(1));
  b.block_type = TRY(row.text(2));
  b.content = TRY(row.text(3));
  b.plain_text = TRY(row.text(4));
  b.sort_order = TRY(row.integer(6));
  b.created_at = TRY(row.text(7));
  b.updated_at = TRY(row.text(8));
  return b;
}

Result<Page> query_page(Statement& stmt, std::string_view page_id) {
  stmt.bind(1, page_id);
  if (!TRY(stmt.step())) return AppError::sqlite("Query returned no rows");
  return page_from_row(stmt);
}

// These three are kept prepared: a new page and each page read run them.
Result<Page> get_page(Connection& conn, std::string_view page_id) {
  static const std::string sql =
      "SELECT " + std::string(kPageColumns) + " FROM pages WHERE id = ?1";
  CachedStatement stmt = TRY(conn.prepare_cached(sql));
  stmt->bind(1, page_id);
  if (!TRY(stmt->step())) return AppError::not_found("Page not found: " + std::string(page_id));
  return page_from_row(*stmt);
}

namespace {

const std::string kPageBlocksSql = "SELECT " + std::string(kBlockColumns) +
                                   " FROM blocks WHERE page_id = ?1 "
                                   "ORDER BY sort_order ASC, created_at ASC";
// Each block is given the first one's length (at most kBlockGuess) and kBlockSlack more, so the
// text is rarely grown and copied, and one long first block does not reserve for all.
constexpr size_t kBlockGuess = 2048;
constexpr size_t kBlockSlack = 256;

}  // namespace

Result<std::vector<Block>> list_page_blocks(Connection& conn, std::string_view page_id) {
  std::vector<Block> blocks;
  TRY_STATUS(
      for_each_page_block(conn, page_id, [&](const Block& block) { blocks.push_back(block); }));
  return blocks;
}

Status for_each_page_block(Connection& conn, std::string_view page_id,
                           const std::function<void(const Block&)>& take) {
  CachedStatement stmt = TRY(conn.prepare_cached(kPageBlocksSql));
  stmt->bind(1, page_id);
  while (TRY(stmt->step())) take(TRY(block_from_row(*stmt)));
  return {};
}

Result<size_t> append_page_blocks_json_text(Connection& conn, std::string_view page_id,
                                            JsonTextBytes& out, BlockRange range) {
  CachedStatement count =
      TRY(conn.prepare_cached("SELECT count(*) FROM blocks WHERE page_id = ?1"));
  count->bind(1, page_id);
  const size_t blocks = TRY(count->step()) ? static_cast<size_t>(TRY(count->integer(0))) : 0;
  const size_t wanted =
      std::min(blocks - std::min(blocks, range.from), range.count.value_or(blocks));
  CachedStatement rows = TRY(conn.prepare_cached(kPageBlocksSql + " LIMIT ?2 OFFSET ?3"));
  rows->bind(1, page_id);
  rows->bind(2, static_cast<int64_t>(wanted));
  rows->bind(3, static_cast<int64_t>(range.from));
  out.push_back('[');
  std::string text;
  for (size_t written = 0; TRY(rows->step()); ++written) {
    text.clear();
    if (written > 0) text += ',';
    append_block_json_text(text, TRY(block_from_row(*rows)));
    if (written == 0) {
      size_answer(out, out.size() + wanted * (std::min(text.size(), kBlockGuess) + kBlockSlack));
    }
    out.insert(out.end(), text.begin(), text.end());
  }
  out.push_back(']');
  return blocks;
}

Result<int64_t> next_page_sort_order(Connection& conn,
                                     const std::optional<std::string>& parent_id) {
  CachedStatement stmt = TRY(conn.prepare_cached(
      parent_id ? "SELECT MAX(sort_order) FROM pages WHERE parent_id = ?1 AND is_trashed = 0"
                : "SELECT MAX(sort_order) FROM pages WHERE parent_id IS NULL AND is_trashed = 0"));
  if (parent_id) stmt->bind(1, *parent_id);
  if (!TRY(stmt->step()) || stmt->is_null(0)) return int64_t{0};
  return TRY(stmt->integer(0)) + 1;
}

}  // namespace quirlo
