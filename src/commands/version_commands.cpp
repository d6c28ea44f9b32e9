// A page's history: listing, preview, clearing and restoring its versions.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "commands/content_groups.h"
#include "commands/edit_flow.h"
#include "db/links.h"
#include "db/search.h"
#include "db/snapshots.h"
#include "db/versions.h"
#include "util/time.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

// A version's listing data together with its decoded page. load_version_snapshot hands one out
// only when both parts could be read.
struct StoredVersion {
  VersionInfo info;
  PageSnapshot snapshot;
};

// Takes no lock itself: version_detail calls it under its own guard, and restore_version with the
// connection it was given. The first six columns match the query in list_versions, so
// version_info_from_row can read either. The snapshot follows as column 6, counted from 0, while
// bind counts from 1.
Result<StoredVersion> load_version_snapshot(Connection& conn, std::string_view version_id) {
  Statement stmt = TRY(conn.prepare(
      "SELECT id, page_id, created_at, title, reason, size, snapshot_json FROM page_versions "
      "WHERE id = ?1"));
  stmt.bind(1, version_id);
  if (!TRY(stmt.step())) return AppError::not_found("这个历史版本已不存在");
  StoredVersion version;
  version.info = TRY(version_info_from_row(stmt));
  Result<PageSnapshot> snapshot = deserialize_page_snapshot(TRY(stmt.text(6)));
  // The reader's own message means nothing to the person looking at the history.
  if (!snapshot.ok()) return AppError::validation("历史版本数据已损坏");
  version.snapshot = std::move(snapshot).value();
  return version;
}

// Leaves snapshot_json out of the query, so a long history is listed without loading the pages it
// holds. A page with no versions, or an unknown id, gives an empty array and not an error.
Result<Json> list_versions(Database& db, std::string_view page_id) {
  DbGuard guard = TRY(lock_db(db));
  Statement stmt = TRY(guard->conn.prepare(
      "SELECT id, page_id, created_at, title, reason, size FROM page_versions WHERE page_id = ?1 "
      "ORDER BY created_at DESC"));
  stmt.bind(1, page_id);
  Json out = Json::array();
  while (TRY(stmt.step())) out.push_back(version_info_to_json(TRY(version_info_from_row(stmt))));
  return out;
}

Result<Json> clear_versions(Database& db, std::string_view page_id) {
  DbGuard guard = TRY(lock_db(db));
  Statement stmt = TRY(guard->conn.prepare("DELETE FROM page_versions WHERE page_id = ?1"));
  stmt.bind(1, page_id);
  TRY_STATUS(stmt.run());
  // The count is taken right after the delete, because changes() reports the latest modifying
  // statement and the clean-up below may run its own.
  const int64_t cleared = guard->conn.changes();
  // Clearing follows an encryption: the plaintext of the old blocks and versions must not stay
  // behind in the index or the log.
  TRY_STATUS(erase_removed_text(guard->conn));
  return Json(cleared);
}

// Takes the blocks by value so that it can sort them while the caller's snapshot stays const.
// Blocks with equal sort_order keep their order in the snapshot: orders 1, 0, 0 come out as the
// second, the third, then the first.
Json preview_blocks(std::vector<BlockRow> blocks) {
  std::stable_sort(blocks.begin(), blocks.end(), [](const BlockRow& a, const BlockRow& b) {
    return a.sort_order < b.sort_order;
  });
  Json out = Json::array();
  for (const BlockRow& block : blocks) {
    Json item = Json::object();
    item["blockType"] = block.block_type;
    // Blocks without plain text (images, embeds) still show something: their HTML.
    item["text"] = trim_white_space(block.plain_text).empty() ? block.content : block.plain_text;
    out.push_back(std::move(item));
  }
  return out;
}

Json column_names(std::vector<DbColumnRow> columns) {
  std::stable_sort(columns.begin(), columns.end(), [](const DbColumnRow& a, const DbColumnRow& b) {
    return a.sort_order < b.sort_order;
  });
  Json out = Json::array();
  for (const DbColumnRow& column : columns) out.push_back(column.name);
  return out;
}

// Answers enough for a preview. Database rows are given as a count, not sent.
Result<Json> version_detail(Database& db, std::string_view version_id) {
  StoredVersion version;
  {
    // The inner scope ends the lock once the version is loaded. Sorting and building the answer
    // work on the copy in version and need no connection.
    DbGuard guard = TRY(lock_db(db));
    version = TRY(load_version_snapshot(guard->conn, version_id));
  }
  const PageSnapshot& snapshot = version.snapshot;
  Json out = Json::object();
  out["meta"] = version_info_to_json(version.info);
  out["icon"] = snapshot.page.icon;
  out["blocks"] = preview_blocks(snapshot.blocks);
  out["isDatabase"] = snapshot.page.page_type == "database";
  out["columnNames"] = column_names(snapshot.db_columns);
  out["rowCount"] = static_cast<int64_t>(snapshot.db_rows.size());
  return out;
}

// Loads the version before writing, so a missing or damaged one fails with the page untouched. The
// present state is then saved as a version with the reason "restore", so this restore can itself
// be undone.
Result<EditResult> restore_version(Connection& conn, std::string_view version_id) {
  StoredVersion version = TRY(load_version_snapshot(conn, version_id));
  const std::string& page_id = version.info.page_id;
  TRY(save_page_version(conn, page_id, "restore", 0));

  // Content and title come back; the page's place in the tree and its marks stay as they are.
  PageSnapshot& restored = version.snapshot;
  std::optional<PageSnapshot> current = TRY(load_page_snapshot(conn, page_id));
  // If the page no longer exists there is nothing to carry over, and the parent, marks and
  // position stored in the snapshot are used.
  if (current) {
    restored.page.parent_id = current->page.parent_id;
    restored.page.is_favorite = current->page.is_favorite;
    restored.page.is_trashed = current->page.is_trashed;
    restored.page.sort_order = current->page.sort_order;
  }
  // The page counts as changed now; the snapshot's old time would place it among pages last edited
  // back then.
  restored.page.updated_at = now_rfc3339();
  TRY_STATUS(apply_page_snapshot(conn, restored));
  // Must follow apply_page_snapshot, since the links have to match the restored blocks and not the
  // replaced ones.
  TRY_STATUS(rebuild_page_links(conn, page_id));

  // The follow-up work is only described here and returned with the result, so nothing is mirrored
  // or indexed from inside this function.
  FollowUps follow_ups;
  follow_ups.mirror_all = true;
  follow_ups.index_page = page_id;
  return EditResult{Json(page_id), std::move(follow_ups)};
}

}  // namespace

// The restore handler keeps a reference to hooks, so they must outlive the dispatcher's use of it.
// The other three commands leave the page's content alone and need no hooks.
void register_version_commands(Dispatcher& dispatcher, WorkspaceHooks& hooks) {
  add_command(dispatcher, "page_versions_list", [](CommandCall& call) -> Result<Json> {
    Database& db = call.state<Database>();
    std::string page_id = TRY(call.args().text("pageId"));
    return list_versions(db, page_id);
  });

  add_command(dispatcher, "page_versions_clear", [](CommandCall& call) -> Result<Json> {
    Database& db = call.state<Database>();
    std::string page_id = TRY(call.args().text("pageId"));
    return clear_versions(db, page_id);
  });

  add_command(dispatcher, "page_version_get", [](CommandCall& call) -> Result<Json> {
    Database& db = call.state<Database>();
    std::string version_id = TRY(call.args().text("versionId"));
    return version_detail(db, version_id);
  });

  add_command(dispatcher, "page_version_restore", [&hooks](CommandCall& call) -> Result<Json> {
    Database& db = call.state<Database>();
    std::string version_id = TRY(call.args().text("versionId"));
    // run_edit supplies the connection, so restore_version must not call lock_db as the other
    // commands do.
    return run_edit(
        db, hooks, [&](Connection& conn) { return restore_version(conn, version_id); },
        EditTransaction::BareErrors);
  });
}

}  // namespace quirlo
