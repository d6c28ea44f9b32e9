// Import of Markdown trees, folders on disk, workspace archives and CSV tables into the workspace.
#pragma once

#include <functional>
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
  // Read from an archive, whose tables carry the archive writer's spreadsheet guard and whose
  // welcome page may be the one the workspace already has.
  bool from_archive = false;
  // The page's record from a workspace archive of this program (JSON text), when it carries one:
  // the page is then restored from it rather than read from its Markdown.
  std::string record;
};

// Files of an archive's assets folder written into the workspace's: the path a page names
// (relative to the assets folder, "attachments/a.pdf") to the path the file got.
using RestoredAssets = std::map<std::string, std::string>;

// An image that came with an import. Images of folders and archives are read only when a page
// shows them, so an import never holds the images no page refers to.
class ImportImage {
 public:
  // The data URL; nothing when the image cannot be read or is over its size limit.
  using Reader = std::function<std::optional<std::string>()>;
  ImportImage(std::string data_url);  // NOLINT(google-explicit-constructor): a known image
  explicit ImportImage(Reader reader) : reader_(std::move(reader)) {}
  std::optional<std::string> data_url() const { return reader_(); }

 private:
  Reader reader_;
};

// Lower-cased normalized image path to the image.
using ImportImageMap = std::map<std::string, ImportImage>;

struct ImportResult {
  int64_t imported_pages = 0;
  int64_t imported_databases = 0;
  int64_t imported_blocks = 0;
  int64_t resolved_links = 0;
  std::vector<std::string> root_page_ids;
  std::optional<std::string> first_page_id;
  std::vector<std::string> warnings;  // files read in a legacy encoding or with bytes replaced
};

Json serialize_import_result(const ImportResult& result);

// Writes the entries as a page tree under the parent, made live at once; takes the lock itself,
// a short step at a time.
Result<ImportResult> import_entries_into_workspace(Database& db, WorkspaceHooks& hooks,
                                                   std::vector<ImportEntry> entries,
                                                   const ImportImageMap& images,
                                                   const std::optional<std::string>& parent_id,
                                                   const RestoredAssets& assets = {});

void register_import_commands(Dispatcher& dispatcher, const StateRegistry& states,
                              WorkspaceHooks& hooks);

}  // namespace quirlo
