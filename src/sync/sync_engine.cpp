#include "sync/sync_engine.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <variant>

#include "db/links.h"
#include "db/snapshots.h"
#include "db/sync_changes.h"
#include "db/versions.h"
#include "sync/conflicts.h"
#include "sync/page_fetch.h"
#include "sync/page_files.h"
#include "sync/sync_apply.h"
#include "sync/sync_settings.h"
#include "util/time.h"

namespace quirlo {
namespace {

constexpr std::string_view kWelcomePageId = "page-welcome";
constexpr const char* kHoldVariable = "QUIRLO_TEST_SYNC_HOLD";
constexpr size_t kHashThreads = 4;

// For tests of a run cut short: while the file the variable names exists, a run that has just
// uploaded a page file goes no further, so the test can end the program mid-run.
void hold_after_upload() {
  const char* hold = std::getenv(kHoldVariable);
  if (hold == nullptr || hold[0] == '\0') return;
  std::error_code ec;
  while (std::filesystem::exists(hold, ec))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

using State = SyncHash;

struct LocalPage {
  std::string hash;
  bool trashed = false;  // read only for the pages that changed since their base
};

// Where a run reads its pages, from its worker threads one at a time: a read snapshot of the
// workspace held through the run, so a page read again when it is uploaded is the one that was
// hashed, and no page is held longer than its own work. Without a snapshot (no write-ahead log)
// the changed pages are read under the workspace lock and kept.
class LocalPages {
 public:
  static Result<std::unique_ptr<LocalPages>> over(Connection& conn, bool keep) {
    return std::unique_ptr<LocalPages>(
        new LocalPages(TRY(PageSnapshotReader::prepare(conn)), keep));
  }

  Result<std::optional<PageSnapshot>> load(const std::string& id) {
    std::lock_guard lock(mutex_);
    auto found = kept_.find(id);
    if (found != kept_.end()) return std::optional<PageSnapshot>(found->second);
    if (keep_) return std::optional<PageSnapshot>();
    return reader_.load(id);
  }

  // The read that hashes the page: kept when the run cannot read it again later.
  Result<std::optional<PageSnapshot>> read_first(const std::string& id) {
    std::lock_guard lock(mutex_);
    std::optional<PageSnapshot> snapshot = TRY(reader_.load(id));
    if (keep_ && snapshot) kept_.insert_or_assign(id, *snapshot);
    return snapshot;
  }

 private:
  LocalPages(PageSnapshotReader reader, bool keep) : reader_(std::move(reader)), keep_(keep) {}

  std::mutex mutex_;
  PageSnapshotReader reader_;
  const bool keep_;
  std::map<std::string, PageSnapshot> kept_;
};

struct LocalState {
  std::map<std::string, std::string> bases;
  std::set<std::string> tombstones;
  std::map<std::string, LocalPage> pages;
  int64_t changes_through = 0;  // the noted changes this run answers for
};

struct RemoteEntry {
  std::string key;
  std::string hash;
};

struct RemoteVersion {
  std::string key;
  RemotePageFile file;
  std::string time_key;
};

// `changes` were read before `conn`'s view of the workspace began, so every change they name is
// in it; later ones are noted past them.
Result<LocalState> read_local_state(Connection& conn, LocalPages& source, SyncChanges changes,
                                    const std::optional<VaultKey>& key) {
  LocalState state;
  Statement bases = TRY(conn.prepare("SELECT page_id, base_hash FROM sync_state"));
  while (TRY(bases.step())) state.bases[TRY(bases.text(0))] = TRY(bases.text(1));
  Statement tombs = TRY(conn.prepare("SELECT page_id, deleted_at FROM sync_tombstones"));
  while (TRY(tombs.step())) state.tombstones.insert(TRY(tombs.text(0)));
  state.changes_through = changes.through;
  // A page with a base and no change since still hashes to that base: it is not read.
  std::vector<std::string> changed;
  Statement ids = TRY(conn.prepare("SELECT id FROM pages"));
  while (TRY(ids.step())) {
    std::string id = TRY(ids.text(0));
    auto base = state.bases.find(id);
    if (base != state.bases.end() && base->second != kDeletedHash && !changes.page_ids.contains(id))
      state.pages.emplace(std::move(id), LocalPage{base->second});
    else
      changed.push_back(std::move(id));
  }
  // Serialising and hashing is most of a first run's work: it runs on several threads while
  // the reads, one at a time, go on.
  std::vector<std::optional<LocalPage>> read(changed.size());
  TRY_STATUS(for_each_at_once(
      changed.size(), kHashThreads, std::chrono::steady_clock::time_point::max(),
      std::chrono::seconds::max(), [&](size_t i) -> Status {
        std::optional<PageSnapshot> snapshot = TRY(source.read_first(changed[i]));
        if (snapshot)
          read[i] = LocalPage{snapshot_hash(*snapshot, key), snapshot->page.is_trashed != 0};
        return {};
      }));
  for (size_t i = 0; i < changed.size(); ++i)
    if (read[i]) state.pages.insert_or_assign(std::move(changed[i]), std::move(*read[i]));
  return state;
}

// Title, icon and blocks (type, content, props, in order): the welcome pages two devices made
// on their own are the same page only when these agree.
bool same_visible_content(const PageSnapshot& a, const PageSnapshot& b) {
  if (a.page.title != b.page.title || a.page.icon != b.page.icon) return false;
  return std::equal(a.blocks.begin(), a.blocks.end(), b.blocks.begin(), b.blocks.end(),
                    [](const BlockRow& x, const BlockRow& y) {
                      return x.block_type == y.block_type && x.content == y.content &&
                             x.props_json == y.props_json;
                    });
}

class SyncRun {
 public:
  SyncRun(RemoteStore& store, const SyncOptions& options, std::optional<VaultKey> key,
          LocalState local, LocalPages& source)
      : store_(store), options_(options), key_(key), local_(std::move(local)), source_(source) {
    report_.encrypted = key_.has_value();
  }

  Status index_remote() {
    std::vector<std::string> keys = TRY(store_.list("pages/"));
    if (keys.size() > options_.max_listed_files)
      return AppError::validation(
          "远端有 " + std::to_string(keys.size()) + " 个页面文件，超过一次同步的上限 " +
          std::to_string(options_.max_listed_files) + " 个；请检查同步位置是否选对");
    for (std::string& key : keys) {
      auto parsed = parse_page_file_key(key);
      if (!parsed) continue;
      index_[parsed->page_id].push_back({std::move(key), parsed->hash});
    }
    return {};
  }

  // Every file a page the run will look at has, read before the pages are decided.
  Status fetch_remote() {
    std::vector<std::string> keys;
    for (const auto& [id, entries] : index_)
      if (!unchanged(id))
        for (const RemoteEntry& entry : entries) keys.push_back(entry.key);
    fetched_ = TRY(fetch_page_files(store_, keys, key_, options_.connections, deadline_,
                                    options_.time_budget));
    return {};
  }

  Status run_remote_phase() {
    std::set<std::string> ids;
    for (const auto& [id, page] : local_.pages) ids.insert(id);
    for (const auto& [id, entries] : index_) ids.insert(id);
    for (const std::string& id : local_.tombstones) ids.insert(id);
    for (const auto& [id, base] : local_.bases) ids.insert(id);
    for (const std::string& id : ids) {
      if (std::chrono::steady_clock::now() >= deadline_)
        return sync_timeout_error(options_.time_budget);
      TRY_STATUS(sync_page(id));
    }
    return send_uploads();
  }

  // Writing a page moves every block, column and row it names to it, so no two pages the run
  // leaves may name the same one: the page edited last keeps it, the other page's copy takes a
  // new id. A page kept here that changes that way is written first, before a download claims
  // the id from it, and keeps its base so the next run uploads it.
  // Runs under the apply lock: the pages not read before are read here.
  Status settle_claimed_children(Connection& conn) {
    std::set<std::string> replaced;
    for (const PendingAction& action : actions_) {
      if (const auto* write = std::get_if<WritePage>(&action))
        replaced.insert(write->snapshot.page.id);
    }
    if (replaced.empty()) return {};
    std::vector<PageSnapshot> current = TRY(load_all_page_snapshots(conn));
    std::vector<PageSnapshot*> pages;
    for (PageSnapshot& page : current)
      if (!replaced.contains(page.page.id) && local_.pages.contains(page.page.id))
        pages.push_back(&page);
    const size_t kept = pages.size();
    for (PendingAction& action : actions_)
      if (auto* write = std::get_if<WritePage>(&action)) pages.push_back(&write->snapshot);
    std::vector<PendingAction> first;
    for (size_t index : settle_shared_children(pages))
      if (index < kept) first.push_back(WritePage{*pages[index], std::nullopt});
    actions_.insert(actions_.begin(), std::make_move_iterator(first.begin()),
                    std::make_move_iterator(first.end()));
    return {};
  }

  SyncReport& report() { return report_; }
  std::vector<PendingAction>& actions() { return actions_; }
  const std::map<std::string, State>& scan() const { return scan_; }
  const std::optional<VaultKey>& key() const { return key_; }
  int64_t changes_through() const { return local_.changes_through; }

 private:
  // A page the run hashed, as it hashed it.
  Result<PageSnapshot> local_snapshot(const std::string& id) {
    std::optional<PageSnapshot> snapshot = TRY(source_.load(id));
    if (!snapshot) return AppError::plain("同步时未能再次读取页面 " + id);
    return std::move(*snapshot);
  }

  const LocalPage* local_page(const std::string& id) const {
    auto it = local_.pages.find(id);
    return it == local_.pages.end() ? nullptr : &it->second;
  }

  State base_of(const std::string& id) const {
    auto it = local_.bases.find(id);
    return it == local_.bases.end() ? State{} : State{it->second};
  }

  State local_hash_of(const std::string& id) const {
    const LocalPage* page = local_page(id);
    return page ? State{page->hash} : State{};
  }

  // A page a remote deletion moved to the trash reads as deleted while it stays there: leaving
  // it in the trash changes nothing in the store, restoring it is a local edit again.
  bool trashed_by_sync(const std::string& id, const State& base) const {
    if (base != std::string(kDeletedHash)) return false;
    const LocalPage* page = local_page(id);
    return page != nullptr && page->trashed;
  }

  // Unchanged on both sides since the last run: nothing to read or write.
  bool unchanged(const std::string& id) const {
    auto found = index_.find(id);
    if (found == index_.end() || found->second.size() != 1) return false;
    State base = base_of(id);
    return base && found->second[0].hash == *base &&
           (local_hash_of(id) == base || trashed_by_sync(id, base));
  }

  // The file must be the one its key names; any other is damaged and skipped.
  static bool is_sound_page_file(const std::string& page_id, const RemoteEntry& entry,
                                 const RemotePageFile& file) {
    return file.id == page_id && file.hash == entry.hash &&
           file.deleted == (entry.hash == kDeletedHash) &&
           file.snapshot.has_value() != file.deleted &&
           (!file.snapshot || file.snapshot->page.id == page_id);
  }

  Result<std::vector<RemoteVersion>> read_versions(const std::string& page_id,
                                                   const std::vector<RemoteEntry>& entries) {
    std::vector<RemoteVersion> versions;
    for (const RemoteEntry& entry : entries) {
      auto fetched = fetched_.find(entry.key);
      if (fetched == fetched_.end() || !fetched->second.present) continue;
      std::optional<RemotePageFile>& read = fetched->second.file;
      if (!read || !is_sound_page_file(page_id, entry, *read)) {
        report_.damaged_files.push_back(entry.key);
        continue;
      }
      RemotePageFile file = std::move(*read);
      std::string time = file.snapshot ? latest_edit_time(*file.snapshot) : file.written_at;
      versions.push_back({entry.key, std::move(file), std::move(time)});
    }
    std::stable_sort(
        versions.begin(), versions.end(),
        [](const RemoteVersion& a, const RemoteVersion& b) { return a.time_key < b.time_key; });
    return versions;
  }

  Status keep_conflict_copy(const PageSnapshot& loser, std::string_view device,
                            std::string_view time) {
    PageSnapshot copy = make_conflict_copy(loser, conflict_label(device, time));
    std::string hash = TRY(write_remote_page(store_, copy, key_, options_.device));
    report_.conflicts += 1;
    report_.conflict_titles.push_back(loser.page.title);
    actions_.push_back(WritePage{std::move(copy), std::move(hash)});
    return {};
  }

  Status sync_page(const std::string& id) {
    State local_hash = local_hash_of(id);
    scan_[id] = local_hash;
    State base = base_of(id);
    const std::vector<RemoteEntry>& entries = index_[id];
    if (unchanged(id)) return {};  // no request

    std::vector<RemoteVersion> versions = TRY(read_versions(id, entries));
    std::vector<std::string> superseded;
    const RemoteVersion* winner = versions.empty() ? nullptr : &versions.back();
    for (size_t i = 0; i + 1 < versions.size(); ++i) {
      const RemoteVersion& other = versions[i];
      superseded.push_back(other.key);
      if (other.file.hash == winner->file.hash || !other.file.snapshot) continue;
      // A version equal to the base is normally stale; but when this device still holds it,
      // another device uploaded over it unseen, and dropping it would lose that device's edit.
      bool is_base = base && *base == other.file.hash;
      if (is_base && local_hash != base) continue;
      TRY_STATUS(
          keep_conflict_copy(*other.file.snapshot, other.file.device, other.file.written_at));
    }

    State local = local_hash;
    if (!local && local_.tombstones.contains(id)) local = std::string(kDeletedHash);
    if (local && trashed_by_sync(id, base)) local = std::string(kDeletedHash);
    State remote = remote_page_state(winner ? std::optional(winner->file) : std::nullopt);
    TRY_STATUS(decide(id, local, remote, base, winner));

    for (const std::string& key : superseded) (void)store_.remove(key);
    return {};
  }

  Status decide(const std::string& id, const State& local, const State& remote, const State& base,
                const RemoteVersion* winner) {
    const bool local_change = local && local != base;
    const bool remote_change = remote != base;
    const bool remote_deleted = remote == std::string(kDeletedHash);
    if (!local_change && !remote_change) {
      if (!local && !remote) actions_.push_back(SetBase{id, {}});  // row 1
      return {};                                                   // row 2
    }
    if (local_change && !remote_change) return upload_local(id, remote);  // row 3
    if (local_change) {
      if (!remote) return upload_local(id, remote);                      // row 4
      if (local == remote) return record_base(id, local);                // row 5
      if (remote_deleted) return upload_local(id, remote);               // row 6
      if (local == std::string(kDeletedHash)) return download(*winner);  // row 7
      return resolve_conflict(id, base, *winner);                        // row 8
    }
    if (!remote) {  // row 9
      if (!local) actions_.push_back(SetBase{id, {}});
      return {};
    }
    if (remote_deleted) {  // row 10
      if (local_page(id)) {
        actions_.push_back(TrashLocal{id});
        report_.deleted_local += 1;
      }
      actions_.push_back(SetBase{id, std::string(kDeletedHash)});
      return {};
    }
    return download(*winner);  // row 11
  }

  Status record_base(const std::string& id, const State& base) {
    actions_.push_back(SetBase{id, base});
    return {};
  }

  Status download(const RemoteVersion& winner) {
    if (!winner.file.snapshot) return {};
    actions_.push_back(WritePage{*winner.file.snapshot, winner.file.hash});
    report_.downloaded += 1;
    return {};
  }

  Status upload_local(const std::string& id, const State& remote) {
    const LocalPage* page = local_page(id);
    if (page) return upload_page_file(id, page->hash, /*deleted=*/false);
    if (!remote) return record_base(id, {});
    return upload_page_file(id, std::string(kDeletedHash), /*deleted=*/true);
  }

  // Decided here, sent by send_uploads: the page files are written several at once.
  Status upload_page_file(const std::string& id, const std::string& hash, bool deleted) {
    uploads_.push_back({id, hash, deleted});
    (deleted ? report_.deleted_remote : report_.uploaded) += 1;
    return record_base(id, hash);
  }

  // Each page's new file goes up before its older files are removed, so the store never lacks a
  // page it had. A failed upload fails the run, which then records none of its bases. Each page
  // is read again as it goes up (the snapshot the run hashed), so none is held for long.
  Status send_uploads() {
    return for_each_at_once(uploads_.size(), options_.connections, deadline_, options_.time_budget,
                            [&](size_t i) -> Status {
                              const Upload& upload = uploads_[i];
                              RemotePageFile file{.format = 1,
                                                  .id = upload.id,
                                                  .hash = upload.hash,
                                                  .deleted = upload.deleted,
                                                  .written_at = now_rfc3339(),
                                                  .device = options_.device};
                              if (!upload.deleted) file.snapshot = TRY(local_snapshot(upload.id));
                              std::string key = page_file_key(upload.id, upload.hash);
                              TRY_STATUS(store_.put(key, TRY(serialize_remote_page(file, key_))));
                              hold_after_upload();
                              auto entries = index_.find(upload.id);
                              if (entries != index_.end())
                                for (const RemoteEntry& entry : entries->second)
                                  if (entry.key != key) TRY_STATUS(store_.remove(entry.key));
                              return {};
                            });
  }

  Status resolve_conflict(const std::string& id, const State& base, const RemoteVersion& winner) {
    if (!winner.file.snapshot) return {};
    const LocalPage& page = *local_page(id);
    const PageSnapshot& remote = *winner.file.snapshot;
    const PageSnapshot local = TRY(local_snapshot(id));
    const bool local_wins = latest_edit_time(local) > latest_edit_time(remote);
    const PageSnapshot& loser = local_wins ? remote : local;
    const PageSnapshot& kept = local_wins ? local : remote;
    const bool twin_welcome = id == kWelcomePageId && !base && same_visible_content(loser, kept);
    if (!twin_welcome) {
      if (local_wins)
        TRY_STATUS(keep_conflict_copy(loser, winner.file.device, winner.file.written_at));
      else
        TRY_STATUS(keep_conflict_copy(loser, options_.device, local.page.updated_at));
    }
    if (local_wins) return upload_page_file(id, page.hash, /*deleted=*/false);
    return download(winner);
  }

  RemoteStore& store_;
  const SyncOptions& options_;
  std::optional<VaultKey> key_;
  LocalState local_;
  LocalPages& source_;
  std::map<std::string, std::vector<RemoteEntry>> index_;
  std::unordered_map<std::string, FetchedPageFile> fetched_;
  const std::chrono::steady_clock::time_point deadline_ =
      std::chrono::steady_clock::now() + options_.time_budget;
  std::map<std::string, State> scan_;
  struct Upload {
    std::string id;
    std::string hash;
    bool deleted;  // the page's deletion is uploaded
  };
  std::vector<Upload> uploads_;
  std::vector<PendingAction> actions_;
  SyncReport report_;
};

}  // namespace

Result<SyncReport> sync_pages(Database& db, RemoteStore& store, const SyncOptions& options,
                              WorkspaceHooks& hooks) {
  std::optional<VaultKey> key = TRY(open_vault(store, options.passphrase));
  SyncChanges changes;
  {
    auto guard = TRY(lock_db(db));
    changes = TRY(read_sync_changes(guard->conn));
  }
  LocalState local;
  std::unique_ptr<LocalPages> source;
  std::optional<Connection> snapshot = begin_workspace_snapshot(db);
  if (snapshot) {
    source = TRY(LocalPages::over(*snapshot, /*keep=*/false));
    local = TRY(read_local_state(*snapshot, *source, std::move(changes), key));
  } else {
    auto guard = TRY(lock_db(db));
    source = TRY(LocalPages::over(guard->conn, /*keep=*/true));
    local = TRY(read_local_state(guard->conn, *source, std::move(changes), key));
  }
  SyncRun run(store, options, key, std::move(local), *source);
  TRY_STATUS(run.index_remote());
  TRY_STATUS(run.fetch_remote());
  TRY_STATUS(run.run_remote_phase());
  TRY_STATUS(store.flush());

  auto guard = TRY(lock_db(db));
  Connection& conn = guard->conn;
  Transaction tx = TRY(Transaction::begin(conn));
  if (options.target_fingerprint &&
      TRY(sync_target_fingerprint(conn)) != *options.target_fingerprint)
    return AppError::validation("同步目标已更改，请重新同步");
  TRY_STATUS(run.settle_claimed_children(conn));
  AppliedSync applied = TRY(apply_sync_actions(conn, run.actions(), run.scan(), run.key()));
  run.report().trashed_titles = std::move(applied.trashed_titles);
  const bool changed = applied.changed;
  // Every change read is now in the store or its base; later ones were noted anew.
  TRY_STATUS(clear_sync_changes(conn, run.changes_through()));
  TRY_STATUS(tx.commit());
  if (run.report().deleted_local > 0 || changed) hooks.auto_sync_markdown_mirror(*guard);
  run.report().finished_at = now_rfc3339();
  return std::move(run.report());
}

}  // namespace quirlo
