// Labels of select options in the search index, kept per column: triggers queue a column whose
// options change and each search brings the labels up to date, so that a query reads only the
// labels that hold its words or that its records show, never every column's option list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "db/sqlite.h"
#include "util/json.h"

namespace quirlo {

// Option id to label, as records show them.
using OptionLabels = std::unordered_map<std::string, std::string>;

// Creates the label tables and triggers; a file made before them has all its columns queued.
Status init_option_label_index(Connection& conn);
// Works off up to `limit` queued columns (all when negative); true when none is left.
Result<bool> refresh_option_label_index(Connection& conn, int64_t limit = -1);

// Ids of the options whose label holds the needle (lower-cased, non-empty), in any column; at
// most `limit` + 1, so that a caller sees when there are more.
Result<std::vector<std::string>> options_labelled_with(Connection& conn, const std::string& needle,
                                                       size_t limit);

// The labels of the option ids a record's cells hold, as the latest column that has each id
// names it; looked up once per id during one search.
class OptionLabelLookup {
 public:
  static Result<OptionLabelLookup> prepare(Connection& conn);
  // The labels known so far, every text in the cells looked up.
  Result<const OptionLabels*> for_cells(const Json& cells);

 private:
  explicit OptionLabelLookup(CachedStatement stmt) : stmt_(std::move(stmt)) {}
  Status look_up(const std::string& text);

  CachedStatement stmt_;
  OptionLabels labels_;
  std::unordered_set<std::string> looked_up_;
};

}  // namespace quirlo
