#include "commands/edit_flow.h"
#include "commands/page_tree.h"
#include "db/pages.h"
#include "util/time.h"

namespace quirlo {
namespace {

// UNION, not UNION ALL: a page already in the tree is not added again, so stored parent links
// that form a cycle (from an import or a sync) still end the walk. Pages an import is still
// writing (is_trashed 2) are left to it.
constexpr std::string_view kSubtreeQuery =
    "WITH RECURSIVE tree(id) AS (SELECT id FROM pages WHERE id = ?1 "
    "UNION SELECT p.id FROM pages p JOIN tree t ON p.parent_id = t.id WHERE p.is_trashed <> 2) "
    "SELECT id FROM tree";
// The same walk that stops at live pages: what goes when a trashed page is deleted.
constexpr std::string_view kTrashedSubtreeQuery =
    "WITH RECURSIVE tree(id) AS (SELECT id FROM pages WHERE id = ?1 "
    "UNION SELECT p.id FROM pages p JOIN tree t ON p.parent_id = t.id WHERE p.is_trashed = 1) "
    "SELECT id FROM tree";

Result<std::vector<std::string>> collect_ids(Connection& conn, std::string_view sql,
                                             std::optional<std::string_view> page_id) {
  CachedStatement stmt = TRY(conn.prepare_cached(sql));  // a move walks the subtree each time
  if (page_id) stmt->bind(1, *page_id);
  std::vector<std::string> ids;
  while (TRY(stmt->step())) ids.push_back(TRY(stmt->text(0)));
  return ids;
}

Status set_trashed(Connection& conn, const std::vector<std::string>& ids, bool trashed,
                   const std::string& now) {
  Statement stmt =
      TRY(conn.prepare("UPDATE pages SET is_trashed = ?1, updated_at = ?2 WHERE id = ?3"));
  for (const std::string& id : ids) {
    stmt.reset();
    stmt.bind(1, trashed).bind(2, now).bind(3, id);
    TRY_STATUS(stmt.run());
  }
  return {};
}

// A restored page whose parent is missing or still trashed moves to the top level, keeping its
// sort order and update time.
Status detach_from_dead_parent(Connection& conn, const Page& page) {
  if (!page.parent_id) return {};
  Statement parent = TRY(conn.prepare("SELECT is_trashed FROM pages WHERE id = ?1"));
  parent.bind(1, *page.parent_id);
  if (TRY(parent.step()) && TRY(parent.integer(0)) == 0) return {};
  Statement detach = TRY(conn.prepare("UPDATE pages SET parent_id = NULL WHERE id = ?1"));
  detach.bind(1, page.id);
  return detach.run();
}

// Deletes one page row; the schema removes what hangs on it. Live children that are not being
// deleted themselves move to the top level first, so deleting never takes a live page along
// unasked. Database rows that point at the page lose the link.
Status delete_page_row(Connection& conn, const std::string& page_id) {
  const char* statements[] = {
      "UPDATE pages SET parent_id = NULL WHERE parent_id = ?1 AND is_trashed = 0 AND id <> ?1",
      "UPDATE db_rows SET linked_page_id = NULL WHERE linked_page_id = ?1",
      "DELETE FROM pages WHERE id = ?1",
  };
  for (const char* sql : statements) {
    Statement stmt = TRY(conn.prepare(sql));
    stmt.bind(1, page_id);
    TRY_STATUS(stmt.run());
  }
  return {};
}

// Deleting a live page takes its whole subtree; deleting a trashed one takes only the trashed
// pages below it, and the live pages found there move to the top level.
Result<std::vector<std::string>> ids_to_delete(Connection& conn, std::string_view page_id) {
  Statement state = TRY(conn.prepare("SELECT is_trashed FROM pages WHERE id = ?1"));
  state.bind(1, page_id);
  if (!TRY(state.step())) return std::vector<std::string>();
  const bool trashed = TRY(state.integer(0)) != 0;
  return collect_ids(conn, trashed ? kTrashedSubtreeQuery : kSubtreeQuery, page_id);
}

// Runs a subtree edit and, once its lock is released, queues the re-index of every page it
// changed (the knowledge base drops trashed and deleted ones).
template <typename Body>
Result<Json> run_subtree_edit(Database& db, WorkspaceHooks& hooks, Body&& body) {
  std::vector<std::string> changed;
  Result<Json> answer = run_edit(
      db, hooks, [&](Connection& conn) -> Result<EditResult> { return body(conn, changed); });
  if (answer.ok()) {
    for (const std::string& id : changed) hooks.spawn_kb_index_page(id);
  }
  return answer;
}

// The mirror writes the named page and whatever the layout moved (its subtree, clashing names).
FollowUps mirror_of(std::string_view page_id) { return {.mirror_page = std::string(page_id)}; }

}  // namespace

Result<std::vector<std::string>> page_subtree_ids(Connection& conn, std::string_view page_id) {
  return collect_ids(conn, kSubtreeQuery, page_id);
}

Result<Json> trash_page(Database& db, WorkspaceHooks& hooks, std::string_view page_id) {
  return run_subtree_edit(
      db, hooks, [&](Connection& conn, std::vector<std::string>& changed) -> Result<EditResult> {
        TRY(get_page(conn, page_id));
        changed = TRY(page_subtree_ids(conn, page_id));
        TRY_STATUS(set_trashed(conn, changed, true, now_rfc3339()));
        return EditResult{nullptr, mirror_of(page_id)};
      });
}

Result<Json> restore_page(Database& db, WorkspaceHooks& hooks, std::string_view page_id) {
  return run_subtree_edit(
      db, hooks, [&](Connection& conn, std::vector<std::string>& changed) -> Result<EditResult> {
        const Page page = TRY(get_page(conn, page_id));
        const std::string now = now_rfc3339();
        TRY_STATUS(detach_from_dead_parent(conn, page));
        changed = TRY(page_subtree_ids(conn, page_id));
        TRY_STATUS(set_trashed(conn, changed, false, now));
        return EditResult{page_to_json(TRY(get_page(conn, page_id))), mirror_of(page_id)};
      });
}

Result<Json> delete_page_permanently(Database& db, WorkspaceHooks& hooks,
                                     std::string_view page_id) {
  return run_subtree_edit(
      db, hooks, [&](Connection& conn, std::vector<std::string>& changed) -> Result<EditResult> {
        changed = TRY(ids_to_delete(conn, page_id));
        // Deepest pages first, the named page last.
        for (auto id = changed.rbegin(); id != changed.rend(); ++id) {
          TRY_STATUS(delete_page_row(conn, *id));
        }
        // A missing page is still dropped from the knowledge base, in case it lingers there.
        if (changed.empty()) changed.emplace_back(page_id);
        return EditResult{nullptr, mirror_of(page_id)};
      });
}

Result<Json> empty_trash(Database& db, WorkspaceHooks& hooks) {
  return run_edit(db, hooks, [](Connection& conn) -> Result<EditResult> {
    const std::vector<std::string> trashed =
        TRY(collect_ids(conn, "SELECT id FROM pages WHERE is_trashed = 1", std::nullopt));
    for (const std::string& id : trashed) TRY_STATUS(delete_page_row(conn, id));
    // No page of its own: the mirror follows the live pages it moved to the top level.
    return EditResult{nullptr, {.mirror_page = std::string(), .kb_sync = true}};
  });
}

}  // namespace quirlo
