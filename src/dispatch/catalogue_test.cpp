/*
 * Holds the command catalogue to fixed numbers and hand-written expectations: commands per mode,
 * the state keys they take, the complete entry of selected commands, lookup by exact name and the
 * range of name lengths. A helper turns an entry into one line of text, so a mismatch shows up as
 * two readable strings. The last test reads the TypeScript types file from disk and looks for each
 * command name and a few whole lines in it. A command added to or removed from the catalogue needs
 * its numbers changed here too.
 */
#include "dispatch/catalogue.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace quirlo {
namespace {

// "mode | states | key:shape, key?:shape" for compact comparison with the command table.
std::string signature(const CommandSpec& command) {
  // Both maps are read with at(), which throws for an absent key, so a mode or shape added to the
  // enums but not here fails the test that meets it instead of printing as nothing.
  static const std::map<CommandMode, std::string> kModes = {
      {CommandMode::sync, "sync"},
      {CommandMode::async, "async"},
      {CommandMode::in_dispatcher, "in dispatcher"}};
  // A record has an empty word because its type name follows directly: patch:UpdatePagePatch,
  // against blocks:list of SaveBlockItem for a record_list.
  static const std::map<ArgumentShape, std::string> kShapes = {
      {ArgumentShape::text, "text"},           {ArgumentShape::boolean, "boolean"},
      {ArgumentShape::number, "number"},       {ArgumentShape::list, "list"},
      {ArgumentShape::text_list, "texts"},     {ArgumentShape::record, ""},
      {ArgumentShape::record_list, "list of "}};
  // The bars are written even around an empty part: no states gives "async | |", and an entry
  // without arguments ends in the bar with no space after it.
  std::string out = kModes.at(command.mode) + " |";
  for (StateKey key : command.states()) out += " " + std::string(state_key_name(key));
  out += " |";
  const char* separator = " ";
  for (const ArgumentSpec& argument : command.arguments()) {
    out += separator + std::string(argument.key) + (argument.optional ? "?:" : ":") +
           kShapes.at(argument.shape) + std::string(argument.record);
    separator = ", ";
  }
  return out;
}

TEST(CommandCatalogue, CountsByMode) {
  std::map<CommandMode, int> counts;
  for (const CommandSpec& command : command_catalogue()) ++counts[command.mode];
  EXPECT_EQ(command_catalogue().size(), 127u);
  // The in_dispatcher commands are counted with the sync ones: 64 here and 63 async make up the
  // 127, and taking away the 6 leaves 58 that are plain sync.
  EXPECT_EQ(counts[CommandMode::sync] + counts[CommandMode::in_dispatcher], 64);
  EXPECT_EQ(counts[CommandMode::in_dispatcher], 6);
  EXPECT_EQ(counts[CommandMode::async], 63);
}

TEST(CommandCatalogue, StateKeysByCommand) {
  std::map<std::string, std::string> taking_kb_or_launch;
  int taking_db = 0;
  for (const CommandSpec& command : command_catalogue()) {
    for (StateKey key : command.states()) {
      if (key == StateKey::db) {
        ++taking_db;
      } else {
        // Names are appended without a separator, so a command that took both kb and launch would
        // read "kblaunch" and fail the comparison below. A db key on the same command is only
        // counted, which is why reset_storage_to_default appears as plain "kb".
        taking_kb_or_launch[std::string(command.name)] += std::string(state_key_name(key));
      }
    }
  }
  EXPECT_EQ(taking_db, 76);  // the six sync-server commands read the sync settings
  std::map<std::string, std::string> expected = {{"update_storage_config", "kb"},
                                                 {"reset_storage_to_default", "kb"},
                                                 {"restore_backup", "kb"},
                                                 {"kb_get_status", "kb"},
                                                 {"kb_set_enabled", "kb"},
                                                 {"kb_set_config", "kb"},
                                                 {"kb_rebuild_index", "kb"},
                                                 {"kb_purge_index", "kb"},
                                                 {"kb_search", "kb"},
                                                 {"kb_related_for_context", "kb"},
                                                 {"kb_entity_events", "kb"},
                                                 {"take_pending_open_files", "launch"},
                                                 {"x_c2", "kb"}};
  // Whole maps are compared, so a command that newly takes one of these keys fails just as one
  // that stops taking it does.
  EXPECT_EQ(taking_kb_or_launch, expected);
}

TEST(CommandCatalogue, EntriesMatchTheTable) {
  // The cases cover each mode and each shape, with states and arguments both present and absent.
  // Order matters within a line: states stand in the order they are taken, arguments in the order
  // they are decoded.
  const std::pair<std::string, std::string> cases[] = {
      {"list_pages", "async | db | form?:text"},
      {"update_page", "in dispatcher | db | id:text, patch:UpdatePagePatch"},
      {"reset_storage_to_default", "sync | db kb | migrateExistingData?:boolean"},
      {"take_pending_open_files", "sync | launch |"},
      {"set_watched_paths", "async | | dirs:texts, files:texts"},
      {"quick_capture_set_config", "sync | db | shortcut:text, tray:boolean, closeToTray:boolean"},
      {"save_page_blocks",
       "sync | db | pageId:text, blocks:list of SaveBlockItem, baseUpdatedAt?:text, "
       "changedIds?:texts, addedIds?:texts, movedIds?:texts"},
      {"convert_markdown_blocks",
       "sync | | markdown?:text, blocks?:list of SaveBlockItem, pageId?:text"},
      {"save_text_file",
       "async | | path:text, content:text, encoding:text, lineEnding:text, "
       "expectedModifiedMs?:number, expectedHash?:text"},
      {"kb_related_for_context",
       "async | kb | sourceKind:text, refId:text, title:text, contentText:text, limit?:number"},
      {"save_page_as_template",
       "sync | db | pageId:text, meta?:TemplateMetaInput, replaceId?:text"},
      {"search_folder_notes", "async | | roots:list, query:text"},
      {"import_markdown_tree", "async | | entries:list of MarkdownTreeEntry, parentId?:text"},
      {"export_workspace_zip_dialog", "async | db | defaultName?:text"},
      {"x_c3", "async | db | official:boolean, action:text, email:text, password:text"},
      {"export_style_plugin_dialog", "async | db | id:text"},
  };
  for (const auto& [name, expected] : cases) {
    const CommandSpec* command = find_command(name);
    // ASSERT rather than EXPECT, since the next line dereferences the pointer.
    ASSERT_NE(command, nullptr) << name;
    EXPECT_EQ(signature(*command), expected) << name;
  }
}

TEST(CommandCatalogue, NamesAreFoundOnlyByExactBytes) {
  for (const CommandSpec& command : command_catalogue()) {
    // The lookup gets a fresh copy of the name, so it has to succeed on the bytes and not on the
    // address of the catalogue's own text. Comparing the returned address with the entry also
    // rules out two entries sharing a name, as the second would find the first.
    const CommandSpec* found = find_command(std::string(command.name));
    ASSERT_EQ(found, &command) << command.name;
    // The index must lead back to the same entry, because the dispatcher keeps its handlers in a
    // vector by this position.
    EXPECT_EQ(&command_catalogue()[command_index(command)], &command);
  }
  // Near misses of list_pages: other case, a space at either end, one letter less or more, and an
  // 11-byte string ending in a zero byte that a C string comparison would take as equal. The empty
  // name, "abc" and the 30-letter one are of lengths that no command has.
  const std::string refused[] = {
      "List_pages", "list_pages ",        " list_pages",
      "list_page",  "list_pagess",        "",
      "abc",        std::string(30, 'x'), std::string("list_pages\0", 11),
      "LIST_PAGES"};
  for (const std::string& name : refused) EXPECT_EQ(find_command(name), nullptr) << name;
}

TEST(CommandCatalogue, NameLengths) {
  size_t shortest = SIZE_MAX;
  size_t longest = 0;
  for (const CommandSpec& command : command_catalogue()) {
    size_t length = command.name.size();
    shortest = std::min(shortest, length);
    longest = std::max(longest, length);
    // No name has 5 to 8 bytes, and a new one of such a length fails here. The two checks after
    // the loop make sure that the ends, 4 and 29, are really reached.
    EXPECT_TRUE(length == 4 || (length >= 9 && length <= 29)) << command.name;
  }
  EXPECT_EQ(shortest, 4u);
  EXPECT_EQ(longest, 29u);
}

TEST(CommandCatalogue, GeneratedTypeScript) {
  std::ifstream file(QUIRLO_COMMAND_TYPES_FILE);
  ASSERT_TRUE(file) << QUIRLO_COMMAND_TYPES_FILE;
  std::stringstream buffer;
  buffer << file.rdbuf();
  std::string text = buffer.str();
  for (const CommandSpec& command : command_catalogue()) {
    // The indentation, quotes and comma belong to the pattern: they tie the match to a whole list
    // entry, so a name that is only part of a longer one is not taken as present.
    EXPECT_NE(text.find("  \"" + std::string(command.name) + "\",\n"), std::string::npos)
        << command.name;
  }
  // One sample for each rule of the mapping: no arguments become Record<string, never>, an
  // optional argument gets both "?" and "| null", a list becomes unknown[], a text list string[],
  // and a record type is declared with unknown fields.
  const std::string lines[] = {
      "export type SaveBlockItem = { [field: string]: unknown };\n",
      "export type CommandName = (typeof commandNames)[number];\n",
      "  list_trashed_pages: Record<string, never>;\n",
      "  list_pages: { form?: string | null; };\n",
      "  pick_folder_dialog: { defaultPath?: string | null; title?: string | null; };\n",
      "  save_page_blocks: { pageId: string; blocks: SaveBlockItem[]; baseUpdatedAt?: string | "
      "null; "
      "changedIds?: string[] | null; addedIds?: string[] | null; movedIds?: string[] | null; "
      "};\n",
      "  set_watched_paths: { dirs: string[]; files: string[]; };\n",
      "  server_inbox_ack: { ids: unknown[]; };\n",
      "  kb_search: { query: string; limit?: number | null; hops?: number | null; };\n",
  };
  for (const std::string& line : lines) EXPECT_NE(text.find(line), std::string::npos) << line;
}

}  // namespace
}  // namespace quirlo
