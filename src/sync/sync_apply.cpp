#include "sync/sync_apply.h"

#include "db/links.h"
#include "db/versions.h"
#include "sync/page_files.h"
#include "util/time.h"

namespace quirlo {
namespace {

using State = SyncHash;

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

Status run_for_page(Connection& conn, std::string_view sql, const std::string& page_id) {
  Statement statement = TRY(conn.prepare(sql));
  return statement.bind(1, page_id).run();
}

// Applies the collected actions. `expected` starts as the scan and follows what the actions
// themselves write, so a page that differs from it was changed by the user during the run.
class Applier {
 public:
  Applier(Connection& conn, std::vector<PendingAction>& actions,
          const std::map<std::string, State>& scan, const std::optional<VaultKey>& key)
      : conn_(conn), actions_(actions), key_(key), expected_(scan) {}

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
    for (const std::string& id : written_) TRY_STATUS(rebuild_page_links(conn_, id));
    return {};
  }

  AppliedSync result() const {
    return AppliedSync{!trashed_titles_.empty() || !written_.empty(), trashed_titles_};
  }

 private:
  Result<bool> changed_during_run(const std::string& id) {
    auto expected = expected_.find(id);
    if (expected == expected_.end()) return false;
    std::optional<PageSnapshot> now = TRY(load_page_snapshot(conn_, id));
    State hash = now ? State{snapshot_hash(*now, key_)} : State{};
    return hash != expected->second;
  }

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
    std::optional<PageSnapshot> now = TRY(load_page_snapshot(conn_, id));
    expected_[id] = now ? State{snapshot_hash(*now, key_)} : State{};
    trashed_titles_.push_back(std::move(title));
    return {};
  }

  Status set_base(const SetBase& set) {
    const bool says_gone = !set.base || *set.base == kDeletedHash;
    // A base that says the page is gone must not stick to a page edited meanwhile; a content
    // base is what the store now holds, so such an edit shows as a local change next run.
    if (says_gone && TRY(changed_during_run(set.page_id))) return {};
    TRY_STATUS(upsert_sync_base(conn_, set.page_id, set.base));
    if (says_gone)
      TRY_STATUS(
          run_for_page(conn_, "DELETE FROM sync_tombstones WHERE page_id = ?1", set.page_id));
    return {};
  }

  Status write_page(const WritePage& write) {
    const std::string& id = write.snapshot.page.id;
    if (TRY(changed_during_run(id))) return {};
    (void)TRY(save_page_version(conn_, id, "sync", 0));
    TRY_STATUS(apply_page_snapshot(conn_, write.snapshot));
    if (write.hash) TRY_STATUS(upsert_sync_base(conn_, id, write.hash));
    expected_[id] = snapshot_hash(write.snapshot, key_);
    written_.push_back(id);
    return {};
  }

  Connection& conn_;
  std::vector<PendingAction>& actions_;
  const std::optional<VaultKey>& key_;
  std::map<std::string, State> expected_;
  std::vector<std::string> written_;
  std::vector<std::string> trashed_titles_;
};

}  // namespace

Result<AppliedSync> apply_sync_actions(Connection& conn, std::vector<PendingAction>& actions,
                                       const std::map<std::string, SyncHash>& scan,
                                       const std::optional<VaultKey>& key) {
  Applier applier(conn, actions, scan, key);
  TRY_STATUS(applier.apply_all());
  return applier.result();
}

}  // namespace quirlo
