/*
 * Holds the table of commands and finds entries in it by name. An entry gives the command's name,
 * the mode it runs in, the state it needs and its arguments in the order a handler reads them,
 * with an optional request form at the end. The table is checked while compiling, and an index by
 * name length is built from it, also while compiling, so that a lookup compares only names of
 * equal length. Callers get pointers and references into the table itself, which is what lets an
 * entry's position be worked out from its address.
 */
#include "dispatch/catalogue.h"

#include <algorithm>
#include <cstring>

namespace quirlo {
namespace {

using enum CommandMode;
using enum StateKey;
using enum ArgumentShape;

// Makes a required argument. The third parameter names the record type and must be given for the
// shapes record and record_list and left out for the others; records_are_named checks this for the
// whole table.
constexpr ArgumentSpec arg(std::string_view key, ArgumentShape shape,
                           std::string_view record = {}) {
  // Here `record` is the parameter, which hides the shape of the same name brought in by `using
  // enum`. The final false marks the argument as not optional.
  return {key, shape, record, false};
}
// Makes an argument that a request may leave out or send as null. It differs from arg only in the
// last field, and the handler must read it with one of the optional calls.
constexpr ArgumentSpec opt(std::string_view key, ArgumentShape shape,
                           std::string_view record = {}) {
  return {key, shape, record, true};
}

// The one declaration of every command. Changing a line here changes both the dispatcher and the
// interface's generated command types.
constexpr CommandSpec kCommands[] = {
    // Page tree, answered by the dispatcher itself. Its reads run on the pool, beside the
    // workspace connection: the transports run the other commands one at a time on their main
    // thread, where a save or a page open would wait behind a long list.
    {"list_pages", async, {db}, {opt("form", text)}},
    {"list_trashed_pages", async, {db}, {}},
    {"get_page_detail", async, {db}, {arg("id", text), opt("from", number), opt("limit", number)}},
    {"create_page", in_dispatcher, {db}, {arg("input", record, "CreatePageInput")}},
    {"update_page",
     in_dispatcher,
     {db},
     {arg("id", text), arg("patch", record, "UpdatePagePatch")}},
    {"trash_page", in_dispatcher, {db}, {arg("id", text)}},
    {"restore_page", in_dispatcher, {db}, {arg("id", text)}},
    {"delete_page_permanently", in_dispatcher, {db}, {arg("id", text)}},
    {"duplicate_page", in_dispatcher, {db}, {arg("id", text)}},
    {"list_open_todos", async, {db}, {}},
    {"list_page_links", async, {db}, {}},

    // Workspace storage.
    {"get_storage_info", sync, {db}, {}},
    {"update_storage_config", sync, {db, kb}, {arg("input", record, "UpdateStorageConfigInput")}},
    {"reset_storage_to_default", sync, {db, kb}, {opt("migrateExistingData", boolean)}},
    {"list_backups", sync, {db}, {}},
    {"create_backup_now", sync, {db}, {}},
    {"restore_backup", sync, {db, kb}, {arg("backupPath", text)}},

    // Application shell.
    {"take_pending_open_files", sync, {launch}, {}},
    {"get_start_problem", async, {}, {}},
    {"resolve_start_problem", async, {}, {arg("action", text), opt("folder", text)}},
    {"open_new_window", async, {}, {opt("pageId", text)}},
    {"quick_capture_get_config", sync, {db}, {}},
    {"quick_capture_set_config",
     sync,
     {db},
     {arg("shortcut", text), arg("tray", boolean), arg("closeToTray", boolean)}},
    {"quick_capture_hide", sync, {}, {}},
    {"set_watched_paths", async, {}, {arg("dirs", text_list), arg("files", text_list)}},
    {"pick_folder_dialog", async, {}, {opt("defaultPath", text), opt("title", text)}},
    {"pick_markdown_file_dialog", async, {}, {}},
    {"save_markdown_file_dialog", async, {}, {arg("defaultName", text), arg("content", text)}},
    {"save_svg_file_dialog", async, {}, {arg("defaultName", text), arg("content", text)}},
    {"get_shell_integration_status", async, {}, {}},
    {"register_shell_integration", async, {}, {}},
    {"unregister_shell_integration", async, {}, {}},
    {"prompt_default_md_association", async, {}, {}},
    {"check_for_update", async, {}, {}},
    {"x_s7", async, {}, {arg("category", text), arg("content", text), arg("contact", text)}},
    {"get_support_address", sync, {}, {}},

    // Workspace commands.
    {"empty_trash", sync, {db}, {}},
    {"upsert_block", sync, {db}, {arg("block", record, "UpsertBlockInput")}},
    {"list_page_tags", async, {db}, {}},
    // The editor's whole page at every save.
    {"save_page_blocks",
     sync,
     {db},
     {arg("pageId", text), arg("blocks", record_list, "SaveBlockItem"), opt("baseUpdatedAt", text),
      opt("changedIds", text_list), opt("addedIds", text_list), opt("movedIds", text_list)},
     RequestForm::text},
    {"delete_block", sync, {db}, {arg("id", text)}},
    {"get_database", sync, {db}, {arg("pageId", text)}},
    {"update_database_view",
     sync,
     {db},
     {arg("pageId", text), arg("activeView", text), opt("groupByColId", text)}},
    {"upsert_db_column", sync, {db}, {arg("column", record, "UpsertDbColumnInput")}},
    {"delete_db_column", sync, {db}, {arg("id", text)}},
    {"upsert_db_row", sync, {db}, {arg("row", record, "UpsertDbRowInput")}},
    {"delete_db_row", sync, {db}, {arg("id", text)}},
    // Reads on the pool, as the page tree's.
    {"search_workspace", async, {db}, {arg("query", text)}},
    {"get_settings", async, {db}, {}},
    {"set_setting", sync, {db}, {arg("key", text), arg("value", text)}},
    {"page_versions_list", sync, {db}, {arg("pageId", text)}},
    {"page_versions_clear", sync, {db}, {arg("pageId", text)}},
    {"page_version_get", sync, {db}, {arg("versionId", text)}},
    {"page_version_restore", sync, {db}, {arg("versionId", text)}},

    // Markdown.
    {"export_page_markdown", sync, {db}, {arg("id", text)}},
    {"import_markdown_page",
     sync,
     {db},
     {arg("title", text), arg("markdown", text), opt("parentId", text)}},
    {"sync_all_pages_to_markdown", sync, {db}, {}},
    {"convert_markdown_blocks",
     sync,
     {},
     {opt("markdown", text), opt("blocks", record_list, "SaveBlockItem"), opt("pageId", text)}},
    {"open_local_markdown_file", async, {}, {arg("filePath", text), opt("encoding", text)}},
    {"save_local_markdown_file",
     async,
     {},
     {arg("filePath", text), opt("blocks", record_list, "SaveBlockItem"), opt("rawMarkdown", text),
      opt("expectedUpdatedAt", text), opt("keepOriginal", boolean), opt("encoding", text)}},
    {"open_text_file", async, {}, {arg("path", text), opt("encoding", text)}},
    {"save_text_file",
     async,
     {},
     {arg("path", text), arg("content", text), arg("encoding", text), arg("lineEnding", text),
      opt("expectedModifiedMs", number), opt("expectedHash", text)}},
    {"folder_md_graph", async, {}, {arg("roots", list)}},

    // Knowledge base.
    {"kb_get_status", async, {db, kb}, {}},
    {"kb_set_enabled", async, {db, kb}, {arg("enabled", boolean), opt("purgeIndex", boolean)}},
    {"kb_set_config",
     async,
     {db, kb},
     {opt("includeFolders", boolean), opt("showRelatedPanel", boolean)}},
    {"kb_rebuild_index", async, {db, kb}, {opt("forceFull", boolean)}},
    {"kb_purge_index", async, {db, kb}, {}},
    {"kb_search", async, {kb}, {arg("query", text), opt("limit", number), opt("hops", number)}},
    {"kb_related_for_context",
     async,
     {kb},
     {arg("sourceKind", text), arg("refId", text), arg("title", text), arg("contentText", text),
      opt("limit", number)}},
    {"kb_entity_events", async, {kb}, {arg("entityName", text), opt("limit", number)}},

    // Templates.
    {"list_custom_templates", sync, {db}, {}},
    {"save_page_as_template",
     sync,
     {db},
     {arg("pageId", text), opt("meta", record, "TemplateMetaInput"), opt("replaceId", text)}},
    {"update_custom_template",
     sync,
     {db},
     {arg("id", text), arg("meta", record, "TemplateMetaInput")}},
    {"delete_custom_template", sync, {db}, {arg("id", text)}},
    {"import_custom_templates", sync, {db}, {arg("items", list)}},

    // Folders, attachments and web content.
    {"attach_paths", async, {}, {arg("paths", text_list)}},
    {"attach_file_bytes", async, {}, {arg("fileName", text), arg("dataBase64", text)}},
    {"open_attachment", sync, {db}, {arg("relPath", text)}},
    {"reveal_attachment", sync, {db}, {arg("relPath", text)}},
    {"attachment_exists", sync, {db}, {arg("relPath", text)}},
    {"download_image_asset", async, {}, {arg("url", text)}},
    {"ocr_image", async, {}, {arg("src", text)}},
    {"fetch_web_page", async, {}, {arg("url", text)}},
    {"ai_complete", async, {db}, {arg("system", text), arg("prompt", text)}},
    {"fetch_url_metadata", async, {}, {arg("url", text), opt("publicOnly", boolean)}},
    {"save_asset_image",
     sync,
     {db},
     {arg("filename", text), arg("dataBase64", text), arg("mimeType", text)}},
    {"open_path_in_explorer", sync, {}, {arg("path", text)}},
    {"list_folder_entries", async, {}, {arg("path", text)}},
    {"open_with_system_app", sync, {}, {arg("path", text)}},
    {"create_folder_entry",
     sync,
     {},
     {arg("parent", text), arg("name", text), arg("isDir", boolean)}},
    {"rename_folder_entry", sync, {}, {arg("path", text), arg("newName", text)}},
    {"move_folder_entry", sync, {}, {arg("path", text), arg("targetDir", text)}},
    {"trash_folder_entry", async, {}, {arg("path", text)}},
    {"search_folder_notes", async, {}, {arg("roots", list), arg("query", text)}},
    {"save_local_note_image",
     sync,
     {},
     {arg("notePath", text), arg("filename", text), arg("dataBase64", text),
      arg("mimeType", text)}},
    {"open_external_url", sync, {}, {arg("url", text)}},

    // Import and export.
    {"import_local_paths", async, {}, {arg("paths", text_list), opt("parentId", text)}},
    {"import_markdown_tree",
     async,
     {},
     {arg("entries", record_list, "MarkdownTreeEntry"), opt("parentId", text)}},
    {"import_vorpen_zip_bytes", async, {}, {arg("zipBase64", text), opt("parentId", text)}},
    {"save_export_images", async, {}, {arg("filename", text), arg("parts", text_list)}},
    {"export_workspace_zip_dialog", async, {db}, {opt("defaultName", text)}},
    {"export_page_html", sync, {db}, {arg("pageId", text)}},
    {"export_page_file", async, {}, {arg("pageId", text), arg("format", text)}},
    {"export_markdown_html", sync, {}, {arg("filename", text), arg("markdown", text)}},
    {"export_markdown_file",
     async,
     {},
     {arg("filename", text), arg("markdown", text), arg("format", text)}},

    // Sync, account and publishing.
    {"publish_page_web", async, {db}, {arg("pageId", text), arg("title", text), arg("html", text)}},
    {"unpublish_page_web", async, {db}, {arg("pageId", text)}},
    {"published_page_url", sync, {db}, {arg("pageId", text)}},
    {"server_inbox_pull", async, {db}, {}},
    {"server_inbox_ack", async, {db}, {arg("ids", list)}},
    {"x_c0", sync, {db}, {}},
    {"x_c1", sync, {db}, {arg("input", record, "SyncConfigInput")}},
    {"x_c2", async, {db, kb}, {}},
    {"x_c3",
     async,
     {db},
     {arg("official", boolean), arg("action", text), arg("email", text), arg("password", text)}},
    {"x_c4", async, {db}, {arg("official", boolean)}},
    {"x_c6", sync, {db}, {arg("official", boolean)}},

    // Themes, style plugins and fonts.
    {"pick_font_file_dialog", async, {}, {opt("defaultDir", text)}},
    {"load_custom_font_file", async, {}, {arg("path", text)}},
    {"import_font_to_data_dir", sync, {db}, {arg("path", text)}},
    {"list_style_plugins", sync, {db}, {}},
    {"save_style_plugin", sync, {db}, {arg("input", record, "SaveStylePluginInput")}},
    {"toggle_style_plugin", sync, {db}, {arg("id", text), arg("enabled", boolean)}},
    {"delete_style_plugin", sync, {db}, {arg("id", text)}},
    {"import_style_plugin_dialog", async, {db}, {}},
    {"import_style_plugin_content", sync, {db}, {arg("filename", text), arg("content", text)}},
    {"export_style_plugin_dialog", async, {db}, {arg("id", text)}},
};

// Taken from the table, so a new entry resizes the index below without a second number to keep in
// step.
constexpr size_t kCommandCount = std::size(kCommands);

// Compares each pair of names once. Lookup stops at its first match, so if two entries shared a
// name the later one could never be found by it.
constexpr bool names_are_distinct() {
  for (size_t i = 0; i < kCommandCount; ++i) {
    // Starting after i keeps an entry from being compared with itself, which would always look
    // like a duplicate.
    for (size_t j = i + 1; j < kCommandCount; ++j) {
      if (kCommands[i].name == kCommands[j].name) return false;
    }
  }
  return true;
}
// A repeated name stops the build, so lookup needs no rule for choosing between two entries.
static_assert(names_are_distinct());

// Checks that an argument carries a record name exactly when its shape is record or record_list.
// Both mistakes are caught: a record without a name, and a name on a plain shape.
constexpr bool records_are_named() {
  for (const CommandSpec& command : kCommands) {
    for (const ArgumentSpec& argument : command.arguments()) {
      // The bare `record` is the shape; `argument.record` is the name stored beside it.
      bool needs_name = argument.shape == record || argument.shape == record_list;
      // Equal values mean a mistake. For arg("id", text) the name is not needed and is empty,
      // false against true, which passes. For arg("input", record) without a name it is true
      // against true, and for a text argument with a name false against false; both fail.
      if (needs_name == argument.record.empty()) return false;
    }
  }
  return true;
}
static_assert(records_are_named());

// Gives the upper bound on name length that sizes the index and lets find_command turn away longer
// names before touching it.
constexpr size_t longest_name() {
  size_t longest = 0;
  for (const CommandSpec& command : kCommands) longest = std::max(longest, command.name.size());
  return longest;
}
constexpr size_t kLongestName = longest_name();

// Catalogue positions ordered by name length; the names of length n are
// order[first[n]] .. order[first[n + 1] - 1].
struct LengthIndex {
  // Two slots more than the longest length: lengths start at 0, and the end of the last group is
  // read from first[kLongestName + 1].
  std::array<uint16_t, kLongestName + 2> first{};
  // Holds positions in kCommands, not copies of entries, so 16 bits are enough as long as the
  // table has at most 65536 entries.
  std::array<uint16_t, kCommandCount> order{};
};

// A counting sort by name length. For three names of lengths 2, 4 and 2, counting gives first[3] =
// 2 and first[5] = 1. The running sums make first[2] = 0, first[3] = 2, first[4] = 2 and first[5]
// = 3. Length 2 then owns places 0 and 1, length 4 owns place 2, and order becomes 0, 2, 1.
constexpr LengthIndex build_length_index() {
  LengthIndex index;
  // Counts one slot above the name's length, so that after the sums first[n] is the number of
  // names shorter than n, which is where group n starts.
  for (const CommandSpec& command : kCommands) ++index.first[command.name.size() + 1];
  // Starts at 1 because each slot adds the one before it. first[0] stays 0, since the counting
  // loop writes only to slots from 1 up.
  for (size_t length = 1; length < index.first.size(); ++length) {
    index.first[length] += index.first[length - 1];
  }
  // The placing loop moves these starts forward as it fills the groups. It works on a copy because
  // lookup still needs the original starts in first.
  std::array<uint16_t, kLongestName + 2> next = index.first;
  for (size_t i = 0; i < kCommandCount; ++i) {
    // Takes the next free place of the name's group and moves that group's start on by one.
    // Entries are visited in table order, so names of equal length keep that order.
    index.order[next[kCommands[i].name.size()]++] = static_cast<uint16_t>(i);
  }
  return index;
}
// Being constexpr, the index is finished before the program runs. No start-up order or locking has
// to be considered, and lookups only read it.
constexpr LengthIndex kByLength = build_length_index();

}  // namespace

std::string_view state_key_name(StateKey key) {
  // There is no default case, so a compiler that checks switches over enumerations can point out a
  // newly added key that has no name here.
  switch (key) {
    case db:
      return "db";
    case kb:
      return "kb";
    case launch:
      return "launch";
  }
  // Reached only by a value that has no case above, since each case returns.
  return "";
}

// A view of the static table in declaration order. It owns nothing and stays valid for the life of
// the program; an entry's place in it is the number command_index answers.
std::span<const CommandSpec> command_catalogue() { return kCommands; }

// Finds the entry with exactly this name, compared byte by byte and so sensitive to case, or
// answers null. "trash_pages" has 11 characters and is therefore never compared with "trash_page",
// which has 10. The pointer leads into the static table, so callers may keep it and must not free
// it.
const CommandSpec* find_command(std::string_view name) {
  size_t length = name.size();
  // Must come before the index is read, because a longer name would reach past the end of first. A
  // name of exactly kLongestName passes, and length + 1 is then the last slot.
  if (length > kLongestName) return nullptr;
  // If no command has this length, both bounds are equal and the loop does not run. That covers
  // the empty name too, since no entry has one.
  for (size_t i = kByLength.first[length]; i < kByLength.first[length + 1]; ++i) {
    const CommandSpec& command = kCommands[kByLength.order[i]];
    // Both names have exactly this length within the group, so comparing that many bytes decides
    // equality and reads past neither of them.
    if (std::memcmp(command.name.data(), name.data(), length) == 0) return &command;
  }
  return nullptr;
}

// Answers the entry's position in the table: 0 for list_pages, 1 for list_trashed_pages. The
// reference must be to an entry of the table itself, as find_command and command_catalogue give
// out. For a copied CommandSpec the subtraction has no defined result. Positions shift when
// entries are added or moved, so they hold only within one build.
size_t command_index(const CommandSpec& command) {
  return static_cast<size_t>(&command - kCommands);
}

}  // namespace quirlo
