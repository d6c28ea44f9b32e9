/*
 * Loads pages that are not trashed, with their blocks, columns and rows, and turns each page into
 * the events that the index stores. One page or all of them can be loaded, and both ways give a
 * page's parts in the same order, which matters because event ids are numbered from it and the
 * content hash is fed in it. A loaded page then becomes chunks of text under heading paths, or one
 * event per row for a database, with its title as the fallback. Links between pages are read
 * separately and kept only when both ends are live.
 */
#include <sqlite3.h>

#include <algorithm>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

#include "db/blocks.h"
#include "kb/sources.h"
#include "util/html_text.h"
#include "util/json.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

// Counted in code points and checked before a block is added, so a single longer block stays
// whole. The newline between blocks is left out of that check: 400 characters plus a block of 20
// still fit, and the body then counts 421.
constexpr size_t kChunkChars = 420;
constexpr std::string_view kEnvelopeLanguage = "quirlo-encrypted";

// read_block relies on the first six columns standing in this order, and each_row is told to find
// the page id in column 6. The query in load_blocks_in_page_order repeats the same order and adds
// the sort order as column 7.
constexpr std::string_view kBlockColumns =
    "SELECT b.id, b.block_type, b.content, b.plain_text, b.props_json, b.updated_at, b.page_id "
    "FROM blocks b";
constexpr std::string_view kColumnColumns =
    "SELECT c.id, c.name, c.col_type, c.options_json, c.page_id FROM db_columns c";
constexpr std::string_view kRowColumns =
    "SELECT r.id, r.cells_json, r.updated_at, r.page_id FROM db_rows r";

// The three lists start empty and are filled by later queries. The page queries select the id
// again as column 5 because each_row needs a page id column.
Result<KbPageSource> read_page(const Statement& stmt) {
  return KbPageSource{TRY(stmt.text(0)),
                      TRY(stmt.text(1)),
                      TRY(stmt.text(2)),
                      TRY(stmt.text(3)),
                      TRY(stmt.text(4)),
                      {},
                      {},
                      {}};
}
Result<KbPageBlock> read_block(const Statement& stmt) {
  return KbPageBlock{TRY(stmt.text(0)), TRY(stmt.text(1)), TRY(stmt.text(2)),
                     TRY(stmt.text(3)), TRY(stmt.text(4)), TRY(stmt.text(5))};
}
Result<KbPageColumn> read_column(const Statement& stmt) {
  // Options that do not parse become an empty list instead of failing the load; option_label then
  // falls back to the stored id.
  Result<std::vector<SelectOption>> options = parse_select_options(TRY(stmt.text(3)));
  return KbPageColumn{TRY(stmt.text(0)), TRY(stmt.text(1)), TRY(stmt.text(2)),
                      options.ok() ? std::move(options).value() : std::vector<SelectOption>{}};
}
Result<KbPageRow> read_row(const Statement& stmt) {
  return KbPageRow{TRY(stmt.text(0)), TRY(stmt.text(1)), TRY(stmt.text(2))};
}

// Runs `sql` and hands each row's item to `add` with the page id in column `page_column`.
template <typename Read, typename Add>
Status each_row(Connection& conn, const std::string& sql, const std::string* bound, int page_column,
                Read read, Add add) {
  Statement stmt = TRY(conn.prepare(sql));
  if (bound) stmt.bind(1, *bound);
  while (TRY(stmt.step())) {
    auto item = TRY(read(stmt));
    // The page id is a view into the current row and is good only until the next step, so `add`
    // must copy it if it keeps it.
    add(TRY(stmt.text_view(page_column)), std::move(item));
  }
  return {};
}

// One page's blocks in its order.
std::string blocks_of_page_in_order() {
  // The row id settles equal sort orders, so the order is the same on each read.
  // kb_live_page_hashes orders blocks the same way; if the two differed, a page's hash would not
  // match the one made from its loaded source.
  return std::string(kBlockColumns) +
         " WHERE b.page_id = ?1 ORDER BY b.sort_order ASC, b.rowid ASC";
}

size_t chars(std::string_view text) { return count_code_points(text); }

std::string trimmed(std::string_view text) { return std::string(trim_white_space(text)); }

bool is_heading(std::string_view type) {
  return type == "heading1" || type == "heading2" || type == "heading3";
}
// document_events closes the open chunk before a block of these types and its own chunk right
// after it, so it never shares an event with its neighbours.
bool stands_alone(std::string_view type) {
  return type == "table" || type == "quote" || type == "toggle" || type == "callout" ||
         type == "mermaid" || type == "code" || type == "math";
}

// Missing or blank levels leave no gap: "Plan", none, "Risks" gives "Plan / Risks".
std::string join_path(const std::optional<std::string> (&levels)[3]) {
  std::string path;
  for (const auto& level : levels) {
    if (!level || trim_white_space(*level).empty()) continue;
    if (!path.empty()) path += " / ";
    path += *level;
  }
  return path;
}

// Gathers consecutive blocks into one event: start, then append for each block, then close, which
// adds the event to the list. It keeps references to the source id and the list, so both must
// outlive it.
class Chunker {
 public:
  Chunker(const std::string& source_id, std::vector<KbEvent>& events)
      : source_id_(source_id), events_(events) {}

  bool open() const { return open_; }
  bool body_empty() const { return body_.empty(); }
  size_t body_chars() const { return body_chars_; }

  // The block id, path and time are those of the chunk's first block; blocks appended later do not
  // change them.
  void start(const std::string& block_id, const std::string& path, const std::string& time) {
    open_ = true;
    block_id_ = block_id;
    path_ = path;
    time_ = time;
  }

  void append(const std::string& text, const std::string& content) {
    // The separator is added to both texts and counts as one character of the body.
    if (!body_.empty()) {
      body_ += '\n';
      content_ += '\n';
      ++body_chars_;
    }
    body_ += text;
    content_ += content;
    body_chars_ += chars(text);
  }

  void close() {
    // A blank body adds no event, so close may be called when no chunk is open, as happens after a
    // divider or at the end of a page.
    std::string body = trimmed(body_);
    if (!body.empty()) {
      KbEvent event;
      // The number is the count of events so far: the third chunk of "page:a" is "page:a#c2".
      // Dropped chunks use no number, and a new chunk early in a page shifts the ids of those
      // after it.
      event.event_id = source_id_ + "#c" + std::to_string(events_.size());
      event.heading_path = path_;
      event.body = std::move(body);
      event.content = std::move(content_);
      event.event_time = time_;
      event.block_id = block_id_;
      events_.push_back(std::move(event));
    }
    open_ = false;
    // The content may have been moved from, so it is cleared to a known state before the next
    // chunk.
    body_.clear();
    content_.clear();
    body_chars_ = 0;
  }

 private:
  const std::string& source_id_;
  std::vector<KbEvent>& events_;
  bool open_ = false;
  std::string block_id_, path_, time_, body_, content_;
  size_t body_chars_ = 0;
};

// The block type is tested first, so only code blocks have their properties parsed here.
bool is_envelope(const KbPageBlock& block) {
  if (block.block_type != "code") return false;
  BlockProps props = parse_block_props_or_empty(block.props_json);
  return props.language() && *props.language() == kEnvelopeLanguage;
}

void document_events(const KbPageSource& page, const std::string& source_id,
                     std::vector<KbEvent>& events) {
  Chunker chunk(source_id, events);
  // The current heading text at each of the three levels, carried from block to block to form the
  // path of each new chunk.
  std::optional<std::string> levels[3];
  // An encrypted page's envelope is ciphertext; only the plain blocks after it count.
  size_t first = kb_page_is_encrypted(page) ? 1 : 0;
  for (size_t b = first; b < page.blocks.size(); ++b) {
    const KbPageBlock& block = page.blocks[b];
    BlockProps props = parse_block_props_or_empty(block.props_json);
    std::string text =
        trimmed(block_plain_text(block.block_type, block.content, block.plain_text, props));
    // A divider ends the chunk but leaves the headings in force.
    if (block.block_type == "divider") {
      chunk.close();
      continue;
    }
    if (is_heading(block.block_type)) {
      chunk.close();
      // The last character gives the level: "heading2" ends in '2', which makes index 1.
      const int level = block.block_type.back() - '1';
      levels[level] = text.empty() ? std::nullopt : std::optional<std::string>(text);
      // A new heading ends the deeper ones: under "Plan / Risks", a heading1 "Budget" leaves just
      // "Budget". An empty heading clears its own level as well.
      for (int deeper = level + 1; deeper < 3; ++deeper) levels[deeper].reset();
      if (!text.empty()) {
        // The heading's text opens the chunk and is also the last part of its path, so a heading
        // with nothing below it still gives an event.
        chunk.start(block.id, join_path(levels), block.updated_at);
        chunk.append(text, block.content);
      }
      continue;
    }
    const bool has_children =
        props.children_text() && !trim_white_space(*props.children_text()).empty();
    if (text.empty() && !has_children) continue;
    if (has_children) {
      std::string children = html_to_plain_text(trim_white_space(*props.children_text()));
      // Children whose HTML holds no text can leave the text empty here; close drops the chunk if
      // nothing else joins it.
      if (!children.empty()) text += text.empty() ? children : "\n" + children;
    }
    const bool alone = stands_alone(block.block_type);
    // The test for an empty body keeps a long block from closing a chunk that has nothing in it. A
    // heading of 10 characters followed by a paragraph of 415 makes 425, so the heading becomes an
    // event of its own and the paragraph starts the next one under the same path.
    if (alone || (!chunk.body_empty() && chunk.body_chars() + chars(text) > kChunkChars)) {
      chunk.close();
    }
    if (!chunk.open()) chunk.start(block.id, join_path(levels), block.updated_at);
    chunk.append(text, block.content);
    if (alone) chunk.close();
  }
  // The last chunk has no later block to end it.
  chunk.close();
}

std::string option_label(const KbPageColumn& column, const std::string& id) {
  for (const SelectOption& option : column.options) {
    if (option.id == id) return option.label;
  }
  // An id without an option is shown as it is, so the value is not lost.
  return id;
}

// The texts a cell adds to its row's event. Null, objects and blank strings give none, and
// row_events then leaves the column out.
std::vector<std::string> cell_values(const KbPageColumn& column, const Json& cell) {
  std::vector<std::string> values;
  if (cell.is_boolean()) {
    // A ticked box is shown by its column's name, so "Done" reads "Done: Done"; an unticked one
    // gives nothing.
    if (cell.get<bool>()) values.push_back(column.name);
  } else if (cell.is_number()) {
    values.push_back(to_json_text(cell));
  } else if (cell.is_string()) {
    std::string text = trimmed(cell.get_ref<const std::string&>());
    if (text.empty()) return values;
    const bool labelled = column.col_type == "status" || column.col_type == "select";
    values.push_back(labelled ? option_label(column, text) : text);
  } else if (cell.is_array()) {
    const bool labelled = column.col_type == "select" || column.col_type == "multi_select";
    for (const Json& element : cell) {
      if (!element.is_string()) continue;
      std::string text = trimmed(element.get_ref<const std::string&>());
      if (text.empty()) continue;
      values.push_back(labelled ? option_label(column, text) : text);
    }
  }
  return values;
}

void row_events(const KbPageSource& page, const std::string& source_id,
                std::vector<KbEvent>& events) {
  for (size_t i = 0; i < page.rows.size(); ++i) {
    const KbPageRow& row = page.rows[i];
    Result<Json> parsed = parse_json(row.cells_json);
    // Cells that do not parse or are not an object count as empty, so the row gives no event and
    // the rest of the page is still indexed.
    const Json cells =
        parsed.ok() && parsed->is_object() ? std::move(parsed).value() : Json::object();
    std::string body;
    std::vector<std::string> db_values;
    for (const KbPageColumn& column : page.columns) {
      auto found = cells.find(column.id);
      if (found == cells.end()) continue;
      std::vector<std::string> values = cell_values(column, *found);
      if (values.empty()) continue;
      if (!body.empty()) body += " · ";
      body += column.name + ": ";
      // Values are joined by commas and columns by dots, in column order: "Name: Ship · Tags: a,
      // b".
      for (size_t v = 0; v < values.size(); ++v) body += (v ? ", " : "") + values[v];
      const std::string& type = column.col_type;
      // These values are also kept apart from the body, with option ids already turned into
      // labels.
      if (type == "title" || type == "status" || type == "select" || type == "multi_select") {
        db_values.insert(db_values.end(), values.begin(), values.end());
      }
    }
    if (trim_white_space(body).empty()) continue;
    KbEvent event;
    // The number is the row's position, not the count of events, so a skipped row leaves a gap:
    // with row 1 empty, the ids end in #r0 and #r2.
    event.event_id = source_id + "#r" + std::to_string(i);
    // The body is copied before it is moved into the content on the next line; the other order
    // would leave it without its text.
    event.body = body;
    event.content = std::move(body);
    event.db_values = std::move(db_values);
    event.event_time = row.updated_at;
    events.push_back(std::move(event));
  }
}

}  // namespace

Result<std::optional<KbPageSource>> kb_load_page_source(Connection& conn, const std::string& id) {
  std::optional<KbPageSource> page;
  TRY_STATUS(each_row(
      conn,
      "SELECT id, title, icon, page_type, updated_at, id FROM pages WHERE id = ?1 AND "
      "is_trashed = 0",
      &id, 5, read_page, [&](std::string_view, KbPageSource found) { page = std::move(found); }));
  // A missing or trashed page is an empty result, not an error; kb_index_page answers it by
  // deleting the page's source from the index.
  if (!page) return page;
  // Makes a callback that appends to the given list of the page. The page id is ignored because
  // each query is already bound to this page.
  auto into_page = [&](auto member) {
    return [&page, member](std::string_view, auto item) {
      ((*page).*member).push_back(std::move(item));
    };
  };
  TRY_STATUS(each_row(conn, blocks_of_page_in_order(), &id, 6, read_block,
                      into_page(&KbPageSource::blocks)));
  if (page->page_type == "database") {
    TRY_STATUS(each_row(conn,
                        std::string(kColumnColumns) +
                            " WHERE c.page_id = ?1 ORDER BY c.sort_order ASC, c.rowid ASC",
                        &id, 4, read_column, into_page(&KbPageSource::columns)));
    TRY_STATUS(each_row(conn,
                        std::string(kRowColumns) +
                            " WHERE r.page_id = ?1 ORDER BY r.sort_order ASC, r.created_at ASC",
                        &id, 3, read_row, into_page(&KbPageSource::rows)));
  }
  return page;
}

namespace {

// Every live page's blocks, read in table order: read in each page's order, each row cost a
// lookup of its own, and a read of the file once the table outgrew the cache (207,000 reads for
// the 200,000 blocks of 10,000 pages). Each page's are then put in its order, equal sort orders
// by rowid as they came; a page with a sort order that is not a whole number is read again in
// the engine's order.
Status load_blocks_in_page_order(Connection& conn, std::vector<KbPageSource>& pages,
                                 const std::unordered_map<std::string_view, size_t>& index) {
  // Runs parallel to each page's blocks: one sort order is pushed for each block, so the same
  // position refers to the same block in both.
  std::vector<std::vector<int64_t>> orders(pages.size());
  std::vector<bool> read_again(pages.size(), false);
  {
    Statement stmt = TRY(
        conn.prepare("SELECT id, block_type, content, plain_text, props_json, updated_at, page_id, "
                     "sort_order FROM blocks ORDER BY rowid"));
    // The page of the row before (a page's rows mostly follow each other) and where it stands,
    // pages.size() when it is not live.
    std::string last_id;
    size_t last_at = pages.size();
    // Without this flag, a first row with an empty page id would equal the initial last_id and be
    // skipped without a lookup.
    bool looked_up = false;
    while (TRY(stmt.step())) {
      const std::string_view page_id = TRY(stmt.text_view(6));
      if (!looked_up || page_id != last_id) {
        looked_up = true;
        last_id.assign(page_id);
        auto found = index.find(page_id);
        last_at = found == index.end() ? pages.size() : found->second;
      }
      if (last_at == pages.size() || read_again[last_at]) continue;
      // SQLite can store a value of another type in a column, and such values have no place in a
      // comparison of integers. The page is marked, its later rows are skipped, and the blocks
      // gathered so far are thrown away below.
      if (sqlite3_column_type(stmt.raw(), 7) != SQLITE_INTEGER) {
        read_again[last_at] = true;
        continue;
      }
      orders[last_at].push_back(sqlite3_column_int64(stmt.raw(), 7));
      pages[last_at].blocks.push_back(TRY(read_block(stmt)));
    }
  }
  Statement in_order = TRY(conn.prepare(blocks_of_page_in_order()));
  for (size_t at = 0; at < pages.size(); ++at) {
    std::vector<KbPageBlock>& blocks = pages[at].blocks;
    if (read_again[at]) {
      blocks.clear();
      // SQLite takes new bindings only on a statement that has been reset, and this one is reused
      // for each such page.
      in_order.reset();
      in_order.bind(1, pages[at].id);
      while (TRY(in_order.step())) blocks.push_back(TRY(read_block(in_order)));
      continue;
    }
    const std::vector<int64_t>& order = orders[at];
    // Pages already in order, including empty ones, need no sorting or moving.
    if (std::is_sorted(order.begin(), order.end())) continue;
    std::vector<size_t> by_order(order.size());
    std::iota(by_order.begin(), by_order.end(), size_t{0});
    // Sorts positions instead of blocks: sort orders 2, 0, 1 give positions 1, 2, 0, and the
    // blocks are then moved in that sequence. The sort must be stable, since equal orders have to
    // stay in row id order.
    std::stable_sort(by_order.begin(), by_order.end(),
                     [&](size_t a, size_t b) { return order[a] < order[b]; });
    std::vector<KbPageBlock> sorted;
    sorted.reserve(blocks.size());
    for (size_t from : by_order) sorted.push_back(std::move(blocks[from]));
    blocks = std::move(sorted);
  }
  return {};
}

}  // namespace

Result<std::vector<KbPageSource>> kb_load_all_page_sources(Connection& conn) {
  std::vector<KbPageSource> pages;
  TRY_STATUS(
      each_row(conn,
               "SELECT id, title, icon, page_type, updated_at, id FROM pages WHERE is_trashed = 0 "
               "ORDER BY sort_order ASC, rowid ASC",
               nullptr, 5, read_page,
               [&](std::string_view, KbPageSource page) { pages.push_back(std::move(page)); }));
  // Each row's page id is looked up as read, without a copy of it.
  std::unordered_map<std::string_view, size_t> index;
  index.reserve(pages.size());
  // The keys are views of the ids inside `pages`, so the index is built once the list is complete.
  // Adding or moving pages while it is in use would leave the keys dangling.
  for (size_t at = 0; at < pages.size(); ++at) index.emplace(pages[at].id, at);
  auto into = [&](auto member, bool databases_only) {
    return [&, member, databases_only](std::string_view page_id, auto item) {
      auto found = index.find(page_id);
      // A row whose page is not in the list, such as one of a trashed page, is dropped.
      if (found == index.end()) return;
      KbPageSource& page = pages[found->second];
      if (databases_only && page.page_type != "database") return;
      (page.*member).push_back(std::move(item));
    };
  };
  TRY_STATUS(load_blocks_in_page_order(conn, pages, index));
  const std::string live = " JOIN pages p ON p.id = ";
  // Ordering by page id first only groups the rows. Within a page the order matches that of
  // kb_load_page_source, and appending keeps it.
  TRY_STATUS(each_row(conn,
                      std::string(kColumnColumns) + live +
                          "c.page_id AND p.is_trashed = 0 AND p.page_type = 'database' ORDER BY "
                          "c.page_id, c.sort_order ASC, c.rowid ASC",
                      nullptr, 4, read_column, into(&KbPageSource::columns, true)));
  TRY_STATUS(each_row(conn,
                      std::string(kRowColumns) + live +
                          "r.page_id AND p.is_trashed = 0 AND p.page_type = 'database' ORDER BY "
                          "r.page_id, r.sort_order ASC, r.created_at ASC",
                      nullptr, 3, read_row, into(&KbPageSource::rows, true)));
  return pages;
}

// Only the first block decides, so an envelope further down does not make a page encrypted, and a
// page without blocks is not.
bool kb_page_is_encrypted(const KbPageSource& page) {
  return !page.blocks.empty() && is_envelope(page.blocks.front());
}

std::vector<KbEvent> kb_events_from_page(const KbPageSource& page, const std::string& source_id) {
  std::vector<KbEvent> events;
  if (page.page_type == "database") {
    row_events(page, source_id, events);
  } else {
    document_events(page, source_id, events);
  }
  // Each page gives at least one event, so a page that is empty or holds only its envelope is
  // still indexed by its title.
  if (events.empty()) {
    KbEvent title;
    title.event_id = source_id + "#title";
    title.body = page.title;
    title.content = page.title;
    title.event_time = page.updated_at;
    events.push_back(std::move(title));
  }
  return events;
}

Result<KbPageLinks> kb_read_live_page_links(Connection& conn,
                                            const std::optional<std::string>& page_id) {
  constexpr std::string_view kLive =
      "SELECT l.source_page_id, l.target_page_id FROM page_links l JOIN pages ps ON ps.id = "
      "l.source_page_id AND ps.is_trashed = 0 JOIN pages pt ON pt.id = l.target_page_id AND "
      "pt.is_trashed = 0";
  // For one page, the first half reads the links going out and the second those coming in. The
  // last condition keeps a link from the page to itself from being returned twice: for page A, A
  // to A and A to B come from the first half, C to A from the second.
  Statement stmt = TRY(conn.prepare(
      page_id ? std::string(kLive) + " WHERE l.source_page_id = ?1 UNION ALL " +
                    std::string(kLive) + " WHERE l.target_page_id = ?1 AND l.source_page_id != ?1"
              : std::string(kLive)));
  if (page_id) stmt.bind(1, *page_id);
  KbPageLinks links;
  while (TRY(stmt.step())) links.emplace_back(TRY(stmt.text(0)), TRY(stmt.text(1)));
  return links;
}

Result<KbPageLinks> kb_read_page_links_among(Connection& conn,
                                             const std::vector<KbPageHash>& pages) {
  // Each link end looked up in the pages table cost a search of it and a read of its row, two
  // per link, once the table no longer fits the cache: the ids just read are looked up instead.
  std::unordered_set<std::string_view> live;
  // The set holds views of the ids in `pages`, which must stay unchanged until the links are read.
  live.reserve(pages.size());
  for (const KbPageHash& page : pages) live.insert(page.id);
  Statement stmt = TRY(conn.prepare("SELECT source_page_id, target_page_id FROM page_links"));
  KbPageLinks links;
  while (TRY(stmt.step())) {
    const std::string_view source = TRY(stmt.text_view(0));
    const std::string_view target = TRY(stmt.text_view(1));
    if (live.contains(source) && live.contains(target)) {
      // The views end with the next step, so the ids are copied, and only for links that are kept.
      links.emplace_back(std::string(source), std::string(target));
    }
  }
  return links;
}

}  // namespace quirlo
