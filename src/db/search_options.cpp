/*
 * Keeps a searchable copy of select option labels and answers two questions from it: which option
 * ids have a label containing a text, and which label an id shows. Control starts with
 * init_option_label_index, which creates the tables and triggers; refresh_option_label_index then
 * takes queued columns and has ColumnLabels rebuild each one's rows. A label lives in two tables
 * sharing one key, its text in search_option_labels and its lower-cased pieces in
 * search_option_pieces, so both must change together. Lookups read just these tables and
 * db_columns, so they see a changed list once the queue has been worked off.
 */
#include "db/search_options.h"

#include <algorithm>

#include "db/search_grams.h"
#include "db/search_text_store.h"
#include "db/select_options.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

// The pending table and its column_id key named here must match those kOptionLabelScript creates.
const SearchQueue kColumnQueue{"column", "db_columns", "id, options_json", "search_option_pending",
                               "column_id"};

// The pieces table is contentless like the other indexed texts: removing a label needs its
// pieces, which come from the label kept beside them.
constexpr const char* kOptionLabelScript = R"sql(
CREATE TABLE IF NOT EXISTS search_option_pending (column_id TEXT PRIMARY KEY) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS search_option_labels (
  key INTEGER PRIMARY KEY,
  column_id TEXT NOT NULL,
  option_id TEXT NOT NULL,
  label TEXT NOT NULL,
  UNIQUE (column_id, option_id)
);
CREATE INDEX IF NOT EXISTS idx_search_option_labels_option ON search_option_labels(option_id);
CREATE VIRTUAL TABLE IF NOT EXISTS search_option_pieces USING fts5(
  pieces, content = '', detail = 'none', tokenize = 'ascii');
)sql";

// Replaces the stored labels of one column with those its option list holds now.
class ColumnLabels {
 public:
  static Result<ColumnLabels> prepare(Connection& conn) {
    return ColumnLabels(
        TRY(conn.prepare("SELECT options_json FROM db_columns WHERE id = ?1")),
        TRY(conn.prepare("SELECT key, label FROM search_option_labels WHERE column_id = ?1")),
        TRY(conn.prepare("INSERT INTO search_option_pieces(search_option_pieces, rowid, pieces) "
                         "VALUES ('delete', ?1, ?2)")),
        TRY(conn.prepare("DELETE FROM search_option_labels WHERE column_id = ?1")),
        TRY(conn.prepare("INSERT INTO search_option_labels(column_id, option_id, label) "
                         "VALUES (?1, ?2, ?3) RETURNING key")),
        TRY(conn.prepare("INSERT INTO search_option_pieces(rowid, pieces) VALUES (?1, ?2)")));
  }

  // Rebuilds from scratch instead of comparing lists: old pieces go first, then old labels, then
  // the current options are inserted. A column whose row is gone ends up with no labels.
  Status refresh(const std::string& column_id) {
    stored_.reset();
    stored_.bind(1, column_id);
    while (TRY(stored_.step())) {
      remove_pieces_.reset();
      // The full-text delete must be given exactly the pieces that were inserted for this key, so
      // this derivation has to stay the same as the one used when adding. A difference would leave
      // stale entries in the index.
      remove_pieces_.bind(1, TRY(stored_.integer(0)))
          .bind(2, search_index_pieces(to_lower(TRY(stored_.text(1)))));
      TRY_STATUS(remove_pieces_.run());
    }
    // Runs after the loop because the stored labels are the source of the pieces removed there.
    remove_labels_.reset();
    remove_labels_.bind(1, column_id);
    TRY_STATUS(remove_labels_.run());
    // A later option of the same id wins; an unreadable list shows no labels.
    OptionLabels labels;
    options_.reset();
    options_.bind(1, column_id);
    if (TRY(options_.step())) {
      auto text = options_.text(0);
      auto options = text.ok() ? parse_select_options(*text) : std::vector<SelectOption>();
      if (options.ok()) {
        for (SelectOption& option : *options) labels[option.id] = std::move(option.label);
      }
    }
    for (const auto& [option_id, label] : labels) {
      add_label_.reset();
      add_label_.bind(1, column_id).bind(2, option_id).bind(3, label);
      if (!TRY(add_label_.step())) return AppError::sqlite("search index: no key for a label");
      // The key of the new label row becomes the rowid of its pieces, which is what
      // options_labelled_with joins on.
      const int64_t key = TRY(add_label_.integer(0));
      TRY(add_label_.step());  // finishes the insert
      add_pieces_.reset();
      add_pieces_.bind(1, key).bind(2, search_index_pieces(to_lower(label)));
      TRY_STATUS(add_pieces_.run());
    }
    return {};
  }

 private:
  ColumnLabels(Statement options, Statement stored, Statement remove_pieces,
               Statement remove_labels, Statement add_label, Statement add_pieces)
      : options_(std::move(options)),
        stored_(std::move(stored)),
        remove_pieces_(std::move(remove_pieces)),
        remove_labels_(std::move(remove_labels)),
        add_label_(std::move(add_label)),
        add_pieces_(std::move(add_pieces)) {}
  Statement options_, stored_, remove_pieces_, remove_labels_, add_label_, add_pieces_;
};

}  // namespace

Status init_option_label_index(Connection& conn) {
  // Read before the script runs, since afterwards the table exists in either case.
  const bool existed =
      TRY(query_single_count(conn,
                             "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND "
                             "name = 'search_option_labels'")) > 0;
  TRY_STATUS(conn.exec(kOptionLabelScript));
  TRY_STATUS(conn.exec(kColumnQueue.triggers_sql()));
  if (existed) return {};
  // A file from before the label index: every column is queued once.
  return conn.exec(
      "INSERT OR IGNORE INTO search_option_pending(column_id) SELECT id FROM db_columns");
}

Result<bool> refresh_option_label_index(Connection& conn, int64_t limit) {
  // With an empty queue this returns before preparing the six statements.
  if (!TRY(kColumnQueue.any_queued(conn))) return true;
  ColumnLabels columns = TRY(ColumnLabels::prepare(conn));
  return kColumnQueue.work_off(
      conn, limit, [&](const std::string& column_id) { return columns.refresh(column_id); });
}

Result<std::vector<std::string>> options_labelled_with(Connection& conn, const std::string& needle,
                                                       size_t limit) {
  CachedStatement stmt = TRY(conn.prepare_cached(
      "SELECT l.option_id, l.label FROM search_option_pieces JOIN search_option_labels l "
      "ON l.key = search_option_pieces.rowid WHERE search_option_pieces MATCH ?1"));
  stmt->bind(1, search_index_match_expression({needle}));
  std::vector<std::string> ids;
  // Stops once limit + 1 distinct ids are held: with a limit of 2, a third id is still added and
  // then the loop ends, telling the caller there are more.
  while (ids.size() <= limit && TRY(stmt->step())) {
    // The index match yields candidates; the label itself must contain the needle in one run. The
    // needle is compared as given, so it must already be lower-cased.
    if (to_lower(TRY(stmt->text(1))).find(needle) == std::string::npos) continue;
    std::string id = TRY(stmt->text(0));
    // Labels are unique per column and option, so one id can come from several columns.
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(std::move(id));
  }
  return ids;
}

Result<OptionLabelLookup> OptionLabelLookup::prepare(Connection& conn) {
  // Columns in table order, the latest one naming an id winning, as records always showed them;
  // labels of a column that is gone are never shown.
  return OptionLabelLookup(TRY(conn.prepare_cached(
      "SELECT l.label FROM search_option_labels l JOIN db_columns c ON c.id = l.column_id "
      "WHERE l.option_id = ?1 ORDER BY c.rowid DESC LIMIT 1")));
}

Status OptionLabelLookup::look_up(const std::string& text) {
  // Texts without a label are remembered too, so ordinary cell text repeated across records is
  // queried once.
  if (!looked_up_.insert(text).second) return {};
  stmt_->reset();
  stmt_->bind(1, text);
  if (TRY(stmt_->step())) labels_[text] = TRY(stmt_->text(0));
  return {};
}

// Column types are not consulted: every string cell, and every string directly inside an array
// cell, is tried as an option id. Other values are skipped.
Result<const OptionLabels*> OptionLabelLookup::for_cells(const Json& cells) {
  for (const auto& [key, value] : cells.items()) {
    if (value.is_string()) {
      TRY_STATUS(look_up(value.get_ref<const std::string&>()));
    } else if (value.is_array()) {
      for (const Json& element : value) {
        if (element.is_string()) TRY_STATUS(look_up(element.get_ref<const std::string&>()));
      }
    }
  }
  // Points at the member map, which later calls extend, so it may also hold labels from earlier
  // records and must not outlive this object.
  return &labels_;
}

}  // namespace quirlo
