// The folder commands as the side bar calls them.
#include "folders/folder_operations.h"
#include "markdown/text_paths.h"
#include "util/files.h"

namespace quirlo {
namespace {

// The listing test compares the resulting text, so the key names and the order in which they are
// added are both part of the answer.
Json listing_json(const FolderListing& listing) {
  Json entries = Json::array();
  for (const FolderEntry& entry : listing.entries) entries.push_back(folder_entry_json(entry));
  Json json = Json::object();
  json["path"] = listing.path;
  json["entries"] = std::move(entries);
  json["truncated"] = listing.truncated;
  return json;
}

}  // namespace

// The first bad element ends the reading with its error, so a caller never gets part of the roots.
// An empty array is valid and gives an empty vector.
Result<std::vector<MountedFolderRoot>> read_mounted_roots(const Json& value) {
  if (!value.is_array()) return invalid_type(value, "a sequence");
  std::vector<MountedFolderRoot> roots;
  roots.reserve(value.size());
  for (const Json& element : value) {
    Json record = TRY(record_object(element, "MountedFolderRoot", {"path", "name"}));
    MountedFolderRoot root;
    root.path = TRY(required_text(record, "path"));
    root.name = TRY(required_text(record, "name"));
    roots.push_back(std::move(root));
  }
  return roots;
}

namespace {

// The check and the opener both use the cleaned path, and so does the first message. When the
// opener itself fails, its own message is added to the second one.
Status open_with_system_app(DesktopOpener& opener, std::string_view argument) {
  std::string cleaned = clean_path_argument(argument);
  if (!path_exists(cleaned)) return AppError::plain("文件不存在：" + cleaned);
  Status opened = opener.open_path(cleaned);
  if (!opened.ok()) return AppError::plain("无法打开：" + opened.error().message());
  return {};
}

}  // namespace

// Each handler reads its arguments through TRY, so a missing or wrong argument returns an error
// before any work on the disk starts. The hooks and the opener are captured by reference and must
// outlive the last call of these handlers.
void register_folder_commands(Dispatcher& dispatcher, WorkspaceHooks& hooks,
                              DesktopOpener& opener) {
  (void)dispatcher.handle("list_folder_entries", [](CommandCall& call) -> Result<Json> {
    std::string path = TRY(call.args().text("path"));
    return listing_json(TRY(list_folder_entries(path)));
  });
  (void)dispatcher.handle("search_folder_notes", [](CommandCall& call) -> Result<Json> {
    std::vector<MountedFolderRoot> roots = TRY(call.args().decode("roots", read_mounted_roots));
    std::string query = TRY(call.args().text("query"));
    // Starting from an array means that a search without hits answers [] rather than null.
    Json hits = Json::array();
    for (const FolderNoteHit& hit : search_folder_notes(roots, query)) {
      hits.push_back(folder_note_hit_json(hit));
    }
    return hits;
  });
  (void)dispatcher.handle("create_folder_entry", [](CommandCall& call) -> Result<Json> {
    std::string parent = TRY(call.args().text("parent"));
    std::string name = TRY(call.args().text("name"));
    bool is_dir = TRY(call.args().boolean("isDir"));
    // The answer carries the name really used, which can differ from the one sent: a file "Plan"
    // becomes "Plan.md", or "Plan 2.md" when that is taken.
    return folder_entry_json(TRY(create_folder_entry(parent, name, is_dir)));
  });
  (void)dispatcher.handle("rename_folder_entry", [&hooks](CommandCall& call) -> Result<Json> {
    std::string path = TRY(call.args().text("path"));
    std::string new_name = TRY(call.args().text("newName"));
    // TRY returns on failure, so the sync job below starts only after the rename has succeeded. A
    // rename to the same name counts as success and starts it too.
    FolderEntry entry = TRY(rename_folder_entry(path, new_name));
    hooks.spawn_kb_sync_job();
    return folder_entry_json(entry);
  });
  (void)dispatcher.handle("move_folder_entry", [&hooks](CommandCall& call) -> Result<Json> {
    std::string path = TRY(call.args().text("path"));
    std::string target_dir = TRY(call.args().text("targetDir"));
    // As with a rename, a refused move returns here and starts no job.
    FolderEntry entry = TRY(move_folder_entry(path, target_dir));
    hooks.spawn_kb_sync_job();
    return folder_entry_json(entry);
  });
  (void)dispatcher.handle("trash_folder_entry",
                          [&hooks, &opener](CommandCall& call) -> Result<Json> {
                            std::string path = TRY(call.args().text("path"));
                            TRY_STATUS(trash_folder_entry(opener, path));
                            // This hook gets the one path that went away, whereas rename and move
                            // start their job without naming a path.
                            hooks.spawn_kb_reindex_paths({path});
                            // Null stands for success here, as there is no entry left to describe.
                            return Json(nullptr);
                          });
  (void)dispatcher.handle("open_with_system_app", [&opener](CommandCall& call) -> Result<Json> {
    std::string path = TRY(call.args().text("path"));
    TRY_STATUS(open_with_system_app(opener, path));
    return Json(nullptr);
  });
  (void)dispatcher.handle("open_path_in_explorer", [&opener](CommandCall& call) -> Result<Json> {
    std::string path = TRY(call.args().text("path"));
    TRY_STATUS(reveal_in_file_manager(opener, path));
    return Json(nullptr);
  });
}

}  // namespace quirlo
