// A page restored from its record: the blocks and database exactly as they were written, under
// new ids.
#include "importer/record_import.h"

#include <algorithm>
#include <utility>

#include "importer/ascending_ids.h"
#include "importer/import_rules.h"
#include "util/random.h"
#include "util/stop_request.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

// Restores pages from their records by reading each record's text twice. The first reading finds
// out whether the record is accepted and notes its blocks' old ids in RestoredIds by record and
// place. The second derives each block's new id from the same place, rewrites the references and
// queues blocks and rows in batches on ImportSteps. Column ids are mapped when the columns are
// written, and that map reaches the rows through RecordPage. An id not yet noted is left as it is,
// so records that refer to each other must be read ahead before the references are rewritten.
bool is_id_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
         c == '_';
}

// Blocks of a record read and handed on at a time; rows, which cost more each, at a time.
constexpr size_t kRecordBatch = 4096;
constexpr size_t kRecordRowBatch = 512;

constexpr std::string_view kPageIdMarker = "data-page-id=";
constexpr std::string_view kBlockAddress = "quirlo://block/";
constexpr std::string_view kBlockAnchor = "#^";

// npos is the largest size_t, so the minimum is the nearest marker, and npos comes back when none
// is left.
size_t next_marker(std::string_view text, size_t from) {
  return std::min({text.find(kPageIdMarker, from), text.find(kBlockAddress, from),
                   text.find(kBlockAnchor, from)});
}

// Returns a reference to the map's value or to old_id itself, so old_id must outlive the result.
const std::string& column_id(const ColumnIds& columns, const std::string& old_id) {
  auto found = columns.find(old_id);
  return found == columns.end() ? old_id : found->second;
}

// A batch of a record's rows: the rows of one record get ascending ids from one start, `first`
// the place of the batch's first row, so that their inserts go to one place of the id index.
Status write_record_rows(Connection& conn, const std::vector<DbRow>& rows, size_t first,
                         const std::string& id_start, const RecordPage& page,
                         const RestoredIds& ids, std::string_view now) {
  const std::string& page_id = page.id;
  const ColumnIds& columns = *page.columns;
  Statement insert = TRY(conn.prepare(
      "INSERT INTO db_rows (id, page_id, cells_json, linked_page_id, sort_order, created_at, "
      "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)"));
  for (const DbRow& row : rows) {
    Json cells = Json::object();
    for (auto it = row.cells.begin(); it != row.cells.end(); ++it)
      cells[column_id(columns, it.key())] = it.value();
    std::optional<std::string> linked;
    if (row.linked_page_id) linked = ids.page(*row.linked_page_id);
    // The place counts on across batches: with first at 512, the rows here take 512, 513 and so
    // on.
    insert.bind(1, ascending_id(id_start, first++))
        .bind(2, page_id)
        .bind(3, to_json_text(sorted_keys(cells)))
        .bind(4, linked)
        .bind(5, row.sort_order)
        .bind(6, now);
    TRY_STATUS(insert.run());
    // SQLite refuses new bindings on a statement that has been stepped until it is reset.
    insert.reset();
  }
  return {};
}

}  // namespace

Result<ColumnIds> write_record_columns(Connection& conn, const DatabaseView& view,
                                       const std::string& page_id) {
  ColumnIds columns;
  for (DbColumn column : view.columns) {
    // The right side is evaluated first, so the map is keyed by the old id before column.id is
    // overwritten. column is a copy, so the view keeps its old ids.
    column.id = columns[column.id] = new_uuid();
    TRY_STATUS(insert_db_column(conn, page_id, column));
  }
  Statement meta =
      TRY(conn.prepare("INSERT OR REPLACE INTO db_meta (page_id, active_view, group_by_col_id) "
                       "VALUES (?1, ?2, ?3)"));
  std::optional<std::string> group;
  if (view.group_by_col_id) group = column_id(columns, *view.group_by_col_id);
  meta.bind(1, page_id).bind(2, view.active_view).bind(3, group);
  TRY_STATUS(meta.run());
  return columns;
}

size_t RestoredIds::add_record() {
  record_starts_.push_back(new_uuid());
  return record_starts_.size() - 1;
}

bool RestoredIds::add_block(size_t record, size_t place, const std::string& old_id) {
  // The place fills the low 40 bits and the record the bits above: record 2, place 5 is stored as
  // 2 * 2^40 + 5. try_emplace leaves an existing entry alone and then answers false.
  return blocks_.try_emplace(old_id, (uint64_t{record} << kPlaceBits) | place).second;
}

std::string RestoredIds::record_block(size_t record, size_t place) const {
  return ascending_id(record_starts_[record], place);
}

std::string RestoredIds::block(const std::string& old_id) const {
  auto found = blocks_.find(old_id);
  if (found == blocks_.end()) return old_id;
  return record_block(found->second >> kPlaceBits,
                      found->second & ((uint64_t{1} << kPlaceBits) - 1));
}
std::string RestoredIds::rewrite(std::string_view text) const {
  size_t marker = next_marker(text, 0);
  if (marker == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  // Appends the id that starts at `at`, mapped, and moves past it.
  auto id = [&](bool page) {
    // The id ends at the first character is_id_char rejects: in "#^b-goal]]" it is "b-goal".
    size_t end = at;
    while (end < text.size() && is_id_char(text[end])) ++end;
    const std::string old_id(text.substr(at, end - at));
    out += page ? this->page(old_id) : block(old_id);
    at = end;
  };
  while (marker != std::string_view::npos) {
    out.append(text.substr(at, marker - at));
    at = marker;
    // Each branch copies its marker and moves past it, so the next search starts further on and
    // the loop ends.
    if (text.substr(at).starts_with(kBlockAnchor)) {
      out.append(kBlockAnchor);
      at += kBlockAnchor.size();
      id(false);
    } else if (text.substr(at).starts_with(kBlockAddress)) {
      out.append(kBlockAddress);
      at += kBlockAddress.size();
      id(true);
      // The block part is optional; an address that names just a page ends after the page's id.
      if (at < text.size() && text[at] == '/') {
        out += text[at++];
        id(false);
      }
    } else {
      out.append(kPageIdMarker);
      at += kPageIdMarker.size();
      // Without a quote after the marker no id is mapped, and the text that follows is copied on
      // unchanged.
      if (at < text.size() && (text[at] == '"' || text[at] == '\'')) {
        out += text[at++];
        id(true);
      }
    }
    marker = next_marker(text, at);
  }
  out.append(text.substr(at));
  return out;
}

void restore_record_block(Block& block, std::string id, const std::string& page_id,
                          const RestoredIds& ids, const RestoredAssets& assets,
                          std::string_view now) {
  auto rewrite_all = [&](const std::vector<std::string>& cells) {
    std::vector<std::string> out = cells;
    for (std::string& cell : out) cell = ids.rewrite(cell);
    return out;
  };
  block.id = std::move(id);
  block.page_id = page_id;
  block.created_at = block.updated_at = std::string(now);
  block.content = ids.rewrite(block.content);
  block.plain_text = ids.rewrite(block.plain_text);
  BlockProps& props = block.props;
  if (props.ref_page_id()) props.set_ref_page_id(ids.page(*props.ref_page_id()));
  if (props.ref_block_id()) props.set_ref_block_id(ids.block(*props.ref_block_id()));
  if (props.children_text()) props.set_children_text(ids.rewrite(*props.children_text()));
  if (props.headers()) props.set_headers(rewrite_all(*props.headers()));
  if (props.rows()) {
    std::vector<std::vector<std::string>> rows = *props.rows();
    for (std::vector<std::string>& row : rows) row = rewrite_all(row);
    props.set_rows(std::move(rows));
  }
  if (block.block_type == "file" && props.file_path()) {
    // The file came with the archive and may have been stored under another name.
    auto restored = assets.find(*props.file_path());
    // A path that is not among the restored files stays as recorded.
    if (restored != assets.end()) props.set_file_path(restored->second);
  }
}

Result<std::optional<RecordAhead>> read_record_ahead(std::string_view text, RestoredIds& ids) {
  const size_t index = ids.add_record();
  std::vector<std::string> noted;  // ids first seen here, forgotten if the record is refused
  size_t place = 0;
  Result<PageRecord> record =
      read_page_record(text, {.block = [&](Block&& block) -> Status {
                                if (place % kRecordBatch == 0 && process_stop_requested())
                                  return AppError::plain(kStoppedText);
                                // The place advances for a repeated id too, so that it matches the
                                // count queue_record_items keeps. Just the ids new here are noted,
                                // so a refusal leaves those of earlier records in the map.
                                if (ids.add_block(index, place++, block.id))
                                  noted.push_back(std::move(block.id));
                                return {};
                              },
                              .row = [](DbRow&&) { return Status{}; }});
  // Tested before record.ok(), because a stop raised in the callback is an error too and must not
  // pass for a refused record.
  if (process_stop_requested()) return AppError::plain(kStoppedText);
  if (!record.ok()) {
    ids.forget_blocks(noted);
    return std::optional<RecordAhead>();
  }
  return std::optional<RecordAhead>(RecordAhead{std::move(*record), index});
}

Result<int64_t> queue_record_items(ImportSteps& steps, std::string_view text,
                                   const RecordPage& page, const RestoredIds& ids,
                                   const RestoredAssets& assets, const ImportImageMap* images,
                                   const std::string& now, RecordLinks links) {
  std::vector<Block> blocks, linking;
  std::vector<DbRow> rows;
  int64_t written = 0;
  auto queue_blocks = [&]() -> Status {
    if (process_stop_requested()) return AppError::plain(kStoppedText);
    // Counted before the exchange empties blocks; the place of the next block depends on this sum.
    written += static_cast<int64_t>(blocks.size());
    return steps.queue(std::exchange(blocks, {}));
  };
  const std::string row_ids = new_uuid();
  size_t rows_queued = 0;
  auto queue_rows = [&]() -> Status {
    if (rows.empty() || !page.columns) return {};
    // first takes the old count while rows_queued moves on: two batches of 512 start at 0 and 512.
    // count is taken now because the capture below empties rows.
    const size_t count = rows.size(), first = std::exchange(rows_queued, rows_queued + count);
    // The step holds ids by reference, so RestoredIds must live until the queued steps have run;
    // the batch, the page and the time are held by value.
    return steps.queue(
        {},
        [&ids, page, now, row_ids, first, batch = std::exchange(rows, {})](Connection& conn) {
          return write_record_rows(conn, batch, first, row_ids, page, ids, now);
        },
        count);
  };
  TRY(read_page_record(text, {.block = [&](Block&& block) -> Status {
                                // Blocks already queued plus those waiting: after one full batch
                                // of 4096 the next block has place 4096, the place
                                // read_record_ahead noted it under. References reach the right
                                // block through this match.
                                const size_t place = static_cast<size_t>(written) + blocks.size();
                                restore_record_block(block, ids.record_block(page.index, place),
                                                     page.id, ids, assets, now);
                                if (images) restore_record_image(block, *images);
                                // Copied after the references are rewritten and before the block
                                // is moved away, so links gets it with its new ids.
                                if (may_carry_link(block)) linking.push_back(block);
                                blocks.push_back(std::move(block));
                                return blocks.size() >= kRecordBatch ? queue_blocks() : Status{};
                              },
                              .row = [&](DbRow&& row) -> Status {
                                rows.push_back(std::move(row));
                                return rows.size() >= kRecordRowBatch ? queue_rows() : Status{};
                              }}));
  // Queues what the last, partly filled batches hold. The links step comes after them because it
  // works on blocks queued before it.
  TRY_STATUS(queue_blocks());
  TRY_STATUS(queue_rows());
  TRY_STATUS(steps.queue({}, [links = std::move(links), id = page.id, linking = std::move(linking)](
                                 Connection& conn) { return links(conn, id, linking); }));
  return written;
}

void restore_record_image(Block& block, const ImportImageMap& images) {
  if (block.block_type != "image" || !block.props.url()) return;
  // Named as the archive's directory names it.
  const std::optional<std::string> path = normalize_import_path(*block.props.url());
  if (!path || !path->starts_with("assets/")) return;
  auto image = images.find(to_lower(*path));
  if (image == images.end()) return;
  // When no data URL can be had, the block keeps the source it was recorded with.
  if (std::optional<std::string> url = image->second.data_url()) block.props.set_url(*url);
}

}  // namespace quirlo
