// The page-tree operations behind the page-tree commands. Each takes the workspace lock itself
// and answers the command's JSON; the writing ones run their follow-ups (mirror, knowledge
// base) after a successful commit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "db/hooks.h"
#include "db/pages.h"
#include "db/sqlite.h"
#include "util/json.h"

namespace quirlo {

// The page first, then its descendants level by level, trashed or not; each id once, so a
// cycle of parent links ends the walk. A missing page gives an empty list.
Result<std::vector<std::string>> page_subtree_ids(Connection& conn, std::string_view page_id);

// Reads. The live pages in tree order, in either form of pages_json_value.
Result<Json> list_pages(Database& db, PageListForm form = PageListForm::records);
Result<Json> list_trashed_pages(Database& db);
// The page, its blocks, breadcrumbs (live ancestors, root first, the page last), backlinks from
// live pages and live children. Given a range, only its blocks and `blockCount`, how many the
// page has, so a long page arrives in parts; a part from any later block holds the page and its
// blocks alone.
Result<Json> get_page_detail(Database& db, std::string_view page_id,
                             std::optional<BlockRange> range = std::nullopt);
Result<Json> list_open_todos(Database& db);
Result<Json> list_page_links(Database& db);

// Every member optional; white space is trimmed where noted at each use.
struct CreatePageInput {
  std::optional<std::string> parent_id;
  std::optional<std::string> title;
  std::optional<std::string> icon;
  std::optional<std::string> cover;
  std::optional<std::string> page_type;
  std::optional<std::string> template_id;
};
Result<CreatePageInput> read_create_page_input(const Json& value);
Result<Json> create_page(Database& db, WorkspaceHooks& hooks, const CreatePageInput& input);

// cover and parent_id tell absent (outer nullopt) from null (inner nullopt); for the other
// members null means the same as absent.
struct UpdatePagePatch {
  std::optional<std::string> title;
  std::optional<std::string> icon;
  std::optional<std::optional<std::string>> cover;
  std::optional<bool> is_favorite;
  std::optional<int64_t> sort_order;
  std::optional<std::optional<std::string>> parent_id;
};
Result<UpdatePagePatch> read_update_page_patch(const Json& value);
Result<Json> update_page(Database& db, WorkspaceHooks& hooks, std::string_view page_id,
                         const UpdatePagePatch& patch);
// Prepares what a rename or move compiles at its first use (its UPDATE compiles every trigger of
// pages), so that the first one after a launch pays what the later ones pay. Never fails.
void prepare_page_update(Connection& conn);

// Trash, restore and deletion act on whole subtrees and queue a knowledge-base job for every
// page they change.
Result<Json> trash_page(Database& db, WorkspaceHooks& hooks, std::string_view page_id);
Result<Json> restore_page(Database& db, WorkspaceHooks& hooks, std::string_view page_id);
Result<Json> delete_page_permanently(Database& db, WorkspaceHooks& hooks, std::string_view page_id);
Result<Json> empty_trash(Database& db, WorkspaceHooks& hooks);

// A copy of one page (not its sub-pages) placed last among its live siblings.
Result<Json> duplicate_page(Database& db, WorkspaceHooks& hooks, std::string_view page_id);

}  // namespace quirlo
