/*
 * Writes the decisions of a sync run into the local database and records the hash each page was
 * last synced at. Before a page is trashed or overwritten, its current hash is compared with the
 * one the scan read, or with the one an earlier action of the same run left behind, and a page
 * that differs is skipped without an error. Links are rebuilt once all actions are through. No
 * transaction is opened here, so after an error it is up to the caller to undo the actions already
 * applied.
 */
#include "sync/sync_apply.h"

#include <algorithm>

#include "db/links.h"
#include "db/versions.h"
#include "sync/page_files.h"
#include "util/time.h"

namespace quirlo {
namespace {

using State = SyncHash;

// A page without a base has no row at all, so an empty `base` deletes the row instead of storing a
// null.
Status upsert_sync_base(Connection& conn, const std::string& page_id, const State& base) {
  if (!base) {
    Statement del = TRY(conn.prepare("DELETE FROM sync_state WHERE page_id = ?1"));
    return del.bind(1, page_id).run();
  }
  Statement upsert =
      TRY(conn.prepare("INSERT INTO sync_state (page_id, base_hash) VALUES (?1, ?2) "
                       "ON CONFLICT(page_id) DO UPDATE SET base_hash = excluded.base_hash"));
  return upsert.bind(1, page_id).bind(2, *base).run();
}

// `sql` must take the page id as its only parameter, ?1.
Status run_for_page(Connection& conn, std::string_view sql, const std::string& page_id) {
  Statement statement = TRY(conn.prepare(sql));
  return statement.bind(1, page_id).run();
}

// Applies the collected actions. A page is expected as the scan read it, or as the actions
// themselves wrote it, so a page that differs was changed by the user during the run.
class Applier {
 public:
  Applier(Connection& conn, std::vector<PendingAction>& actions, const SyncScan& scan,
          const std::optional<VaultKey>& key)
      : conn_(conn), actions_(actions), key_(key), scan_(scan) {}

  Status apply_all() {
    for (PendingAction& action : actions_) {
      if (auto* trash = std::get_if<TrashLocal>(&action)) {
        TRY_STATUS(trash_local(trash->page_id));
      } else if (auto* set = std::get_if<SetBase>(&action)) {
        TRY_STATUS(set_base(*set));
      } else {
        TRY_STATUS(write_page(std::get<WritePage>(action)));
      }
    }
    // Runs after the loop so that every page has its final content first. Trashed pages are not in
    // the list, and an id written twice is rebuilt twice.
    for (const std::string& id : written_) TRY_STATUS(rebuild_page_links(conn_, id));
    return {};
  }

  AppliedSync result() const {
    return AppliedSync{!trashed_titles_.empty() || !written_.empty(), trashed_titles_};
  }

 private:
  Result<bool> changed_during_run(const std::string& id) {
    auto written = written_hashes_.find(id);
    // Two levels of optional: the outer one is empty when the scan knows nothing of the page, the
    // inner one when the page did not exist.
    std::optional<State> expected =
        written != written_hashes_.end() ? std::optional(written->second) : scan_(id);
    if (!expected) return false;
    std::optional<PageSnapshot> now = TRY(load_page_snapshot(conn_, id));
    // A page that is gone compares as an empty hash. One that was absent at the scan and exists
    // now therefore counts as changed, while one absent both times does not.
    State hash = now ? State{snapshot_hash(*now, key_)} : State{};
    return hash != *expected;
  }

  // A page that is changed, missing or already in the trash is skipped and its title is not
  // reported.
  Status trash_local(const std::string& id) {
    if (TRY(changed_during_run(id))) return {};
    Statement page = TRY(conn_.prepare("SELECT title, is_trashed FROM pages WHERE id = ?1"));
    page.bind(1, id);
    if (!TRY(page.step())) return {};
    std::string title = TRY(page.text(0));
    if (TRY(page.integer(1)) != 0) return {};
    // The state the store's deletion replaces stays in the page's history.
    (void)TRY(save_page_version(conn_, id, "sync", 0));
    Statement trash =
        TRY(conn_.prepare("UPDATE pages SET is_trashed = 1, updated_at = ?2 WHERE id = ?1"));
    TRY_STATUS(trash.bind(1, id).bind(2, now_rfc3339()).run());
    // The update altered the row, so the hash is read back. With the scan's hash still expected, a
    // following SetBase that says the page is gone would take the trashing for a user's edit.
    std::optional<PageSnapshot> now = TRY(load_page_snapshot(conn_, id));
    written_hashes_[id] = now ? State{snapshot_hash(*now, key_)} : State{};
    trashed_titles_.push_back(std::move(title));
    return {};
  }

  Status set_base(const SetBase& set) {
    const bool says_gone = !set.base || *set.base == kDeletedHash;
    // A base that says the page is gone must not stick to a page edited meanwhile; a content
    // base is what the store now holds, so such an edit shows as a local change next run.
    if (says_gone && TRY(changed_during_run(set.page_id))) return {};
    TRY_STATUS(upsert_sync_base(conn_, set.page_id, set.base));
    // The tombstone goes only together with a base that says the page is gone; a content base
    // leaves it alone.
    if (says_gone)
      TRY_STATUS(
          run_for_page(conn_, "DELETE FROM sync_tombstones WHERE page_id = ?1", set.page_id));
    return {};
  }

  Status write_page(const WritePage& write) {
    const std::string& id = write.snapshot.page.id;
    if (TRY(changed_during_run(id))) return {};
    (void)TRY(save_page_version(conn_, id, "sync", 0));
    // Must follow the saved version, which would otherwise hold the incoming content instead of
    // what it replaces.
    TRY_STATUS(apply_page_snapshot(conn_, write.snapshot));
    if (write.hash) TRY_STATUS(upsert_sync_base(conn_, id, write.hash));
    // Taken from the snapshot without reading the page back, so a stored page must hash like the
    // snapshot it came from; otherwise later actions for it would be skipped.
    written_hashes_[id] = snapshot_hash(write.snapshot, key_);
    written_.push_back(id);
    return {};
  }

  // The references belong to the caller, so an Applier must not outlive the call that made it.
  Connection& conn_;
  std::vector<PendingAction>& actions_;
  const std::optional<VaultKey>& key_;
  const SyncScan& scan_;
  // What the actions wrote to a page so far: later actions for it expect that, not the scan.
  std::map<std::string, State> written_hashes_;
  std::vector<std::string> written_;
  std::vector<std::string> trashed_titles_;
};

}  // namespace

Result<AppliedSync> apply_sync_actions(Connection& conn, std::vector<PendingAction>& actions,
                                       const SyncScan& scan, const std::optional<VaultKey>& key) {
  Applier applier(conn, actions, scan, key);
  TRY_STATUS(applier.apply_all());
  return applier.result();
}

// Writes 200 rows to a statement: 450 bases take two full statements and one of 50 rows. No bases
// means no statement.
Status record_sync_bases(Connection& conn, std::span<const SyncBase> bases) {
  constexpr size_t kRowsPerStatement = 200;
  auto upsert_sql = [](size_t rows) {
    std::string sql = "INSERT INTO sync_state (page_id, base_hash) VALUES ";
    for (size_t i = 0; i < rows; ++i) sql += i == 0 ? "(?,?)" : ",(?,?)";
    return sql + " ON CONFLICT(page_id) DO UPDATE SET base_hash = excluded.base_hash";
  };
  // Prepared at the first full chunk and reused; only the last chunk can be shorter and need its
  // own.
  std::optional<Statement> full;
  for (size_t start = 0; start < bases.size(); start += kRowsPerStatement) {
    const size_t rows = std::min(kRowsPerStatement, bases.size() - start);
    std::optional<Statement> last;
    if (rows == kRowsPerStatement && !full) full = TRY(conn.prepare(upsert_sql(rows)));
    if (rows < kRowsPerStatement) last = TRY(conn.prepare(upsert_sql(rows)));
    Statement& upsert = rows == kRowsPerStatement ? *full : *last;
    // SQLite refuses new values on a statement that has run and was not reset.
    upsert.reset();
    for (size_t i = 0; i < rows; ++i) {
      // Parameters count from 1, two to a row: row 0 binds 1 and 2, row 199 binds 399 and 400.
      const int column = static_cast<int>(2 * i + 1);
      upsert.bind(column, bases[start + i].page_id).bind(column + 1, bases[start + i].hash);
    }
    TRY_STATUS(upsert.run());
  }
  return {};
}

}  // namespace quirlo
