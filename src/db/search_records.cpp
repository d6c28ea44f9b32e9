/*
 * Keeps a substring index over the cell texts of `db_rows` and turns search words into record ids
 * worth checking. Queued records are worked off by a refresh, which reads their cells again and
 * puts the lower-cased text into the store. A candidate query reads the index tables and not the
 * queue, so a changed record is matched by its earlier text until a refresh has run. Labels enter
 * at query time, when words found in an option's label also ask for that option's id.
 */
#include "db/search_records.h"

#include <algorithm>

#include "db/search_grams.h"
#include "db/search_text_store.h"
#include "util/json_text.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

const IndexedTextTables kRecordTables{"search_record_pending", "search_record_text",
                                      "search_record_pieces", "row_id"};
const SearchQueue kRecordQueue{"record", "db_rows", "id, cells_json", "search_record_pending",
                               "row_id"};

// A needle found in more labels than this does not narrow the candidates.
constexpr size_t kMaxLabelledOptions = 32;

// The lower-cased stored text of a record as it stands now; empty when it is gone or shows
// nothing.
Result<std::string> current_lowered(Statement& cells, const std::string& row_id) {
  // One prepared statement serves the whole queue; SQLite refuses new bindings on a statement
  // still in the middle of a run.
  cells.reset();
  cells.bind(1, row_id);
  if (!TRY(cells.step())) return std::string();
  auto parsed = parse_json(TRY(cells.text(0)));
  if (!parsed.ok() || !parsed->is_object()) return std::string();
  // With no labels given, ids stay as they are: `{"c":"opt-A","n":42}` becomes `opt-a · 42`.
  return to_lower(record_text(*parsed, {}));
}

}  // namespace

std::string record_text(const Json& cells, const OptionLabels& labels) {
  std::vector<std::pair<const std::string*, const Json*>> members;
  // Holds pointers into `cells`, so sorting copies no values.
  for (const auto& [key, value] : cells.items()) members.emplace_back(&key, &value);
  // Keys compare byte by byte: `c10` comes before `c2`.
  std::sort(members.begin(), members.end(),
            [](const auto& a, const auto& b) { return *a.first < *b.first; });
  std::vector<std::string> parts;
  auto add_text = [&](const std::string& value) {
    // The lookup ignores the column, so any string equal to an option id is shown as its label.
    auto label = labels.find(value);
    parts.push_back(label == labels.end() ? value : label->second);
  };
  // Booleans, nulls, objects and non-string array elements add no part, hence no stray separator.
  for (const auto& [key, value] : members) {
    if (value->is_string()) {
      add_text(value->get_ref<const std::string&>());
    } else if (value->is_array()) {
      for (const Json& element : *value) {
        if (element.is_string()) add_text(element.get_ref<const std::string&>());
      }
    } else if (value->is_number()) {
      parts.push_back(to_json_text(*value));
    }
  }
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += " · ";
    text += parts[i];
  }
  return text;
}

Status init_record_index(Connection& conn) {
  // Must be read before `create`, after which the table exists either way.
  const bool existed =
      TRY(query_single_count(conn,
                             "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND "
                             "name = 'search_record_text'")) > 0;
  TRY_STATUS(kRecordTables.create(conn));
  TRY_STATUS(conn.exec(kRecordQueue.triggers_sql()));
  if (existed) return {};
  // A file from before the record index: every record is queued once.
  return conn.exec("INSERT OR IGNORE INTO search_record_pending(row_id) SELECT id FROM db_rows");
}

Result<bool> refresh_record_index(Connection& conn, int64_t limit) {
  if (!TRY(kRecordQueue.any_queued(conn))) return true;
  Statement cells = TRY(conn.prepare("SELECT cells_json FROM db_rows WHERE id = ?1"));
  IndexedTextStore store = TRY(IndexedTextStore::prepare(conn, kRecordTables));
  // Gives 1 for an empty table, where `max` is null.
  Statement next_key =
      TRY(conn.prepare("SELECT coalesce(max(key), 0) + 1 FROM search_record_text"));
  return kRecordQueue.work_off(conn, limit, [&](const std::string& row_id) -> Status {
    return store.put(row_id, TRY(current_lowered(cells, row_id)), next_key);
  });
}

Result<std::optional<std::vector<std::string>>> search_record_candidates(
    Connection& conn, const std::vector<std::string>& needles, size_t limit) {
  using Candidates = std::optional<std::vector<std::string>>;
  // Each needle is in the stored text, or in the label of an option whose id is. A needle in
  // too many labels is left out, which only widens the candidates.
  std::string expression;
  for (const std::string& needle : needles) {
    const std::vector<std::string> options =
        TRY(options_labelled_with(conn, needle, kMaxLabelledOptions));
    if (options.size() > kMaxLabelledOptions) continue;
    std::string either = "(" + search_index_match_expression({needle}) + ")";
    for (const std::string& id : options) {
      // Ids are lower-cased to agree with the stored text. Needle `alpha` and option `opt-A` give
      // `((alpha) OR (opt-a))`, each word standing for its match expression.
      if (!id.empty()) either += " OR (" + search_index_match_expression({to_lower(id)}) + ")";
    }
    if (!expression.empty()) expression += " AND ";
    expression += "(" + either + ")";
  }
  if (expression.empty()) return Candidates();
  CachedStatement stmt = TRY(conn.prepare_cached(
      "SELECT t.row_id FROM search_record_pieces JOIN search_record_text t "
      "ON t.key = search_record_pieces.rowid WHERE search_record_pieces MATCH ?1 LIMIT ?2"));
  // One row beyond the limit tells "exactly full" from "too many": with limit 2, a third row makes
  // the answer nullopt.
  stmt->bind(1, expression).bind(2, static_cast<int64_t>(limit) + 1);
  std::vector<std::string> out;
  while (TRY(stmt->step())) {
    if (out.size() == limit) return Candidates();
    out.push_back(TRY(stmt->text(0)));
  }
  return Candidates(std::move(out));
}

}  // namespace quirlo
