// The three import commands: a Markdown tree sent by the page, paths on disk, an archive in
// Base64. Every source is read whole before the core importer writes anything.
#include "importer/import_rules.h"
#include "importer/import_sources.h"
#include "plugins/plugins.h"
#include "util/base64.h"
#include "util/files.h"
#include "util/paths.h"
#include "util/unicode.h"

namespace fs = std::filesystem;

namespace quirlo {
namespace {

// Answers the three import commands by turning each kind of input into one CollectedImport and
// handing it to finish_import, which writes the assets and pages. Each command makes one
// ImportBudget and passes it by reference through reading and writing, so the limits hold for the
// request as a whole. A style file among the chosen paths goes another way: it is given to
// import_style_plugin while the paths are still being collected.
Result<ImportEntry> read_tree_entry(const Json& value) {
  const Json object = TRY(record_object(value, "MarkdownTreeEntry", {"relativePath", "content"}));
  return ImportEntry{TRY(required_text(object, "relativePath")),
                     TRY(required_text(object, "content"))};
}

// One malformed entry refuses the whole list; an empty list is accepted.
Result<std::vector<ImportEntry>> read_tree_entries(const Json& value) {
  if (!value.is_array()) return invalid_type(value, "a sequence");
  std::vector<ImportEntry> entries;
  entries.reserve(value.size());
  for (const Json& item : value) entries.push_back(TRY(read_tree_entry(item)));
  return entries;
}

// Accepts bare Base64 or a data URL, with white space anywhere and with or without padding.
Result<std::string> decode_archive_payload(std::string_view text) {
  std::string_view payload = text;
  // The comma ends a data URL's header only if "base64" stands before it. "data:x,QUJD" is kept
  // whole and then fails to decode at its first character outside the alphabet.
  if (size_t comma = text.find(','); comma != std::string_view::npos &&
                                     text.substr(0, comma).find("base64") != std::string_view::npos)
    payload = text.substr(comma + 1);
  std::string compact;
  for (char32_t c : to_code_points(payload))
    if (!is_white_space(c)) append_utf8(compact, c);
  if (compact.empty()) return AppError::validation("Empty zip archive payload");
  // Padded text is tried first; if both attempts fail, the error the caller sees is that of the
  // second.
  Result<std::string> padded = decode_base64(compact, Padding::required);
  if (padded.ok()) return padded;
  return decode_base64(compact, Padding::absent);
}

// Expects a lower-cased name.
bool is_theme_file(std::string_view lower) {
  return lower.ends_with(".css") || lower.ends_with(".quirlo-theme.json") ||
         lower.ends_with(".vorpen-theme.json");
}

// A file chosen directly: an archive, a theme, a note or table, or nothing.
Status import_chosen_file(Database& db, const fs::path& path, CollectedImport& out,
                          ImportBudget& budget) {
  const std::string name = lossy_utf8(path.filename().native());
  if (name.empty()) return {};
  const std::string lower = to_lower(name);
  auto read_whole = [&]() -> Result<std::string> {
    std::error_code ec;
    const uint64_t size = fs::file_size(path, ec);
    // The size is charged before the file is read. The limit below is that size plus what is left,
    // so a file that grows in between still cannot pass the budget; without a known size, only
    // what is left counts.
    if (!ec) TRY_STATUS(budget.take(size));
    return read_file(path, (ec ? 0 : size) + budget.bytes_left());
  };
  if (lower.ends_with(".zip")) {
    // Collected apart from `out`, because the wrapper folder is judged by the archive's own paths
    // and files chosen beside it would hide it.
    CollectedImport archive;
    TRY_STATUS(import_zip_archive(TRY(read_whole()), 0, archive, budget));
    strip_export_wrapper_folder(archive);
    for (ImportEntry& entry : archive.entries) out.entries.push_back(std::move(entry));
    // An image of a later archive replaces an earlier one under the same key.
    for (auto& [key, image] : archive.images) out.images.insert_or_assign(key, std::move(image));
    for (ArchiveAsset& asset : archive.assets) out.assets.push_back(std::move(asset));
    for (std::string& warning : archive.warnings) out.warnings.push_back(std::move(warning));
    return {};
  }
  const bool json = lower.ends_with(".json");
  if (json && (lower == "plugin-state.json" || lower == "quirlo-config.json" ||
               lower == "vorpen-config.json"))
    return {};
  if (is_theme_file(lower) || json) {
    const std::string text = lossy_utf8(TRY(read_whole()));
    // A JSON file without a theme's name counts as a style only if one of these keys occurs in its
    // text; others are passed over without an error.
    if (!is_theme_file(lower) && text.find("\"tokens\"") == std::string::npos &&
        text.find("\"baseMode\"") == std::string::npos &&
        text.find("\"customCss\"") == std::string::npos)
      return {};
    (void)TRY(import_style_plugin(db, name, text));
    return {};
  }
  if (is_importable_file(lower)) {
    std::error_code ec;
    // On failure file_size returns the largest value there is, so without the test of ec an
    // unreadable size would be reported as a page that is too large.
    if (fs::file_size(path, ec) > kMaxPageTextBytes && !ec) return page_text_too_large(name);
    std::string text = decode_import_text(TRY(read_whole()), name, out);
    // Counts the decoded text, whose length can differ from that of the file already charged.
    TRY_STATUS(budget.hold_text(text.size()));
    // Reads the text for its image links, so it has to come before the text is moved into the
    // entry.
    TRY_STATUS(collect_relative_images(path.parent_path(), text, out.images, budget));
    out.entries.push_back({name, std::move(text)});
  }
  return {};
}

// The folder's last path component; "Imported Folder" for "/", "." or a path ending in "..".
std::string folder_title(std::string_view path) {
  // Trailing "/" and "/." are taken off in any mix: "/a/b/./" becomes "/a/b/.", then "/a/b", and
  // gives "b".
  std::string text(path);
  while (true) {
    if (text.size() > 1 && text.ends_with('/')) {
      text.pop_back();
    } else if (text.ends_with("/.")) {
      text.resize(text.size() - 2);
    } else {
      break;
    }
  }
  const size_t slash = text.rfind('/');
  const std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return "Imported Folder";
  return lossy_utf8(name);
}

// A relative path would read beside the working folder and one with a NUL byte would be cut
// short: either refuses the whole request, naming the path, before anything is read.
Result<std::vector<std::string>> checked_local_paths(const std::vector<std::string>& paths) {
  std::vector<std::string> checked;
  for (const std::string& raw : paths) {
    const std::string_view text = trim_white_space(raw);
    // Blank items are dropped rather than refused.
    if (text.empty()) continue;
    std::string absolute = absolute_path_argument(text);
    if (absolute.empty()) {
      std::string shown;
      // A NUL byte is spelled out as \0 so that it shows in the message.
      for (char c : lossy_utf8(text)) c == '\0' ? shown.append("\\0") : shown.append(1, c);
      return AppError::validation("导入的路径必须是完整路径：" + shown);
    }
    checked.push_back(std::move(absolute));
  }
  return checked;
}

Status collect_local_paths(Database& db, const std::vector<std::string>& paths,
                           CollectedImport& out, ImportBudget& budget) {
  for (const std::string& checked : TRY(checked_local_paths(paths))) {
    const fs::path path(checked);
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    // A path that cannot be looked up is skipped and the others go on; so is anything that is
    // neither a folder nor a regular file.
    if (ec) continue;
    if (fs::is_directory(status)) {
      TRY_STATUS(import_folder_tree(path, folder_title(checked), out, budget));
    } else if (fs::is_regular_file(status)) {
      TRY_STATUS(import_chosen_file(db, path, out, budget));
    }
  }
  return {};
}

// Writes the archive's assets, runs the core importer and, after the lock is released, queues
// the knowledge-base update. Assets whose pages were not written are taken back out.
Result<Json> finish_import(Database& db, WorkspaceHooks& hooks, CollectedImport& collected,
                           const std::optional<std::string>& parent_id, ImportBudget& budget) {
  // Assets go first because the importer needs the paths they were stored under, which may differ
  // from those in the archive.
  WrittenAssets assets =
      TRY(restore_archive_assets(db, collected.assets, budget, collected.warnings));
  Result<ImportResult> imported = import_entries_into_workspace(
      db, hooks, std::move(collected.entries), collected.images, parent_id, assets.paths);
  if (!imported.ok()) {
    assets.remove();
    return imported.error();
  }
  ImportResult result = std::move(imported).value();
  // Warnings from collecting and restoring come before the importer's own.
  result.warnings.insert(result.warnings.begin(), collected.warnings.begin(),
                         collected.warnings.end());
  // Reached also when nothing was imported, but not after an error.
  hooks.spawn_kb_sync_job();
  return serialize_import_result(result);
}

// The import commands name no state object in the catalogue; they find the Database here.
Result<Database*> workspace(const StateRegistry& states, std::string_view command) {
  Database* db = states.find<Database>();
  // A missing Database becomes an error that names the command, so the handlers can use the
  // pointer unchecked.
  if (db == nullptr) return AppError::plain(state_not_managed_text(StateKey::db, command));
  return db;
}

}  // namespace

// The counts and ids are present even for an empty import, with firstPageId as null; only
// `warnings` may be absent.
Json serialize_import_result(const ImportResult& result) {
  Json ids = Json::array();
  for (const std::string& id : result.root_page_ids) ids.push_back(id);
  Json out{{"importedPages", result.imported_pages},
           {"importedDatabases", result.imported_databases},
           {"importedBlocks", result.imported_blocks},
           {"resolvedLinks", result.resolved_links},
           {"rootPageIds", std::move(ids)},
           {"firstPageId", result.first_page_id ? Json(*result.first_page_id) : Json(nullptr)}};
  // Only when there is something to tell, so that a clean import answers as it always did.
  if (!result.warnings.empty()) out["warnings"] = result.warnings;
  return out;
}

// The handlers keep references to `states` and `hooks`, so both must outlive the dispatcher's use
// of them.
void register_import_commands(Dispatcher& dispatcher, const StateRegistry& states,
                              WorkspaceHooks& hooks) {
  (void)dispatcher.handle(
      "import_markdown_tree", [&states, &hooks](CommandCall& call) -> Result<Json> {
        CollectedImport collected;
        collected.entries = TRY(call.args().decode("entries", read_tree_entries));
        // Here the database is looked up before parentId is read, in the other two commands after
        // it; the order decides which error is reported when both would fail.
        Database* db = TRY(workspace(states, "import_markdown_tree"));
        const std::optional<std::string> parent_id = TRY(call.args().optional_text("parentId"));
        ImportBudget budget;
        return finish_import(*db, hooks, collected, parent_id, budget);
      });
  (void)dispatcher.handle(
      "import_local_paths", [&states, &hooks](CommandCall& call) -> Result<Json> {
        const std::vector<std::string> paths = TRY(call.args().text_list("paths"));
        const std::optional<std::string> parent_id = TRY(call.args().optional_text("parentId"));
        Database* db = TRY(workspace(states, "import_local_paths"));
        CollectedImport collected;
        ImportBudget budget;
        TRY_STATUS(collect_local_paths(*db, paths, collected, budget));
        return finish_import(*db, hooks, collected, parent_id, budget);
      });
  (void)dispatcher.handle(
      "import_vorpen_zip_bytes", [&states, &hooks](CommandCall& call) -> Result<Json> {
        const std::string payload = TRY(call.args().text("zipBase64"));
        const std::optional<std::string> parent_id = TRY(call.args().optional_text("parentId"));
        Database* db = TRY(workspace(states, "import_vorpen_zip_bytes"));
        CollectedImport collected;
        ImportBudget budget;
        TRY_STATUS(import_zip_archive(TRY(decode_archive_payload(payload)), 0, collected, budget));
        // Needs the whole archive read first, since one file beside the wrapper folder keeps it in
        // place.
        strip_export_wrapper_folder(collected);
        return finish_import(*db, hooks, collected, parent_id, budget);
      });
}

}  // namespace quirlo
