// Import of Markdown trees, folders on disk, workspace archives and CSV tables into the workspace.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "db/database.h"
#include "db/hooks.h"
#include "dispatch/dispatcher.h"
#include "util/error.h"
#include "util/json.h"

namespace quirlo {

// One file of an import: a relative path ("/" or "\" separated) and its whole text.
struct ImportEntry {
  std::string relative_path;
  std::string text;
};

// Lower-cased normalized image path to its data URL.
using ImportImageMap = std::map<std::string, std::string>;

struct ImportResult {
  int64_t imported_pages = 0;
  int64_t imported_databases = 0;
  int64_t imported_blocks = 0;
  int64_t resolved_links = 0;
  std::vector<std::string> root_page_ids;
  std::optional<std::string> first_page_id;
};

Json serialize_import_result(const ImportResult& result);

// Writes the entries as a page tree under the parent in one transaction; takes the lock itself.
Result<ImportResult> import_entries_into_workspace(Database& db, WorkspaceHooks& hooks,
                                                   const std::vector<ImportEntry>& entries,
                                                   const ImportImageMap& images,
                                                   const std::optional<std::string>& parent_id);

void register_import_commands(Dispatcher& dispatcher, const StateRegistry& states,
                              WorkspaceHooks& hooks);

}  // namespace quirlo
