#include <algorithm>

#include "commands/edit_flow.h"
#include "commands/page_tree.h"
#include "db/pages.h"
#include "util/time.h"

namespace quirlo {
namespace {

// Absent stays absent; null and text are both kept, apart.
Result<std::optional<std::optional<std::string>>> nullable_text(const Json& object,
                                                                std::string_view key) {
  using Nullable = std::optional<std::optional<std::string>>;
  const Json* value = json_field(object, key);
  if (!value) return Nullable();
  // in_place: a bare nullopt would make the outer optional empty, reading null as absent.
  if (value->is_null()) return Nullable(std::in_place, std::nullopt);
  return Nullable(std::in_place, TRY(read_json_text(*value)));
}

// Kept prepared: compiling an UPDATE of pages compiles every trigger of the table.
constexpr std::string_view kUpdatePage =
    "UPDATE pages SET title = ?1, icon = ?2, cover = ?3, is_favorite = ?4, parent_id = ?5, "
    "sort_order = ?6, updated_at = ?7 WHERE id = ?8";

// The parent after the patch. Moving a page under itself changes nothing; moving it anywhere
// inside its own subtree would cut the subtree off the tree and is refused.
Result<std::optional<std::string>> patched_parent(Connection& conn, const Page& page,
                                                  const UpdatePagePatch& patch) {
  if (!patch.parent_id) return page.parent_id;
  const std::optional<std::string>& requested = *patch.parent_id;
  if (!requested) return std::optional<std::string>();
  if (*requested == page.id) return page.parent_id;
  const std::vector<std::string> subtree = TRY(page_subtree_ids(conn, page.id));
  if (std::find(subtree.begin(), subtree.end(), *requested) != subtree.end()) {
    return AppError::validation("Cannot move a page inside its own descendant");
  }
  return requested;
}

Result<EditResult> update_in_transaction(Connection& conn, std::string_view page_id,
                                         const UpdatePagePatch& patch) {
  const Page page = TRY(get_page(conn, page_id));
  const std::optional<std::string> parent = TRY(patched_parent(conn, page, patch));
  CachedStatement stmt = TRY(conn.prepare_cached(kUpdatePage));
  stmt->bind(1, patch.title.value_or(page.title))
      .bind(2, patch.icon.value_or(page.icon))
      .bind(3, patch.cover.value_or(page.cover))
      .bind(4, patch.is_favorite.value_or(page.is_favorite))
      .bind(5, parent)
      .bind(6, patch.sort_order.value_or(page.sort_order))
      .bind(7, now_rfc3339())
      .bind(8, page_id);
  TRY_STATUS(stmt->run());

  Json answer = page_to_json(TRY(get_page(conn, page_id)));
  return EditResult{std::move(answer), {.mirror_page = page.id, .index_page = page.id}};
}

}  // namespace

Result<UpdatePagePatch> read_update_page_patch(const Json& value) {
  const Json object = TRY(record_object(
      value, "UpdatePagePatch", {"title", "icon", "cover", "isFavorite", "sortOrder", "parentId"}));
  UpdatePagePatch patch;
  patch.title = TRY(optional_line(object, "title", kMaxTitleChars, "标题"));
  patch.icon = TRY(optional_line(object, "icon", kMaxIconChars, "图标"));
  patch.cover = TRY(nullable_text(object, "cover"));
  patch.is_favorite = TRY(optional_bool(object, "isFavorite"));
  patch.sort_order = TRY(optional_i64(object, "sortOrder"));
  patch.parent_id = TRY(nullable_text(object, "parentId"));
  return patch;
}

void prepare_page_update(Connection& conn) {
  // A transaction that reads nothing takes no lock; it keeps BEGIN and COMMIT prepared.
  if (Result<Transaction> empty = Transaction::begin(conn); empty.ok()) (void)empty->commit();
  (void)get_page(conn, "");
  (void)page_subtree_ids(conn, "");
  (void)conn.prepare_cached(kUpdatePage);
}

Result<Json> update_page(Database& db, WorkspaceHooks& hooks, std::string_view page_id,
                         const UpdatePagePatch& patch) {
  return run_edit(db, hooks,
                  [&](Connection& conn) { return update_in_transaction(conn, page_id, patch); });
}

}  // namespace quirlo
