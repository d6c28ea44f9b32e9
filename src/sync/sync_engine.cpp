#include "sync/sync_engine.h"

#include <algorithm>
#include <memory>
#include <set>
#include <thread>
#include <unordered_map>
#include <variant>

#include "db/interrupt_on_stop.h"
#include "db/pages_being_written.h"
#include "db/snapshots.h"
#include "db/sync_changes.h"
#include "db/workspace_snapshot.h"
#include "sync/conflicts.h"
#include "sync/local_pages.h"
#include "sync/page_fetch.h"
#include "sync/page_files.h"
#include "sync/run_pages.h"
#include "sync/sync_apply.h"
#include "sync/sync_settings.h"
#include "util/stop_request.h"
#include "util/time.h"

namespace quirlo {
namespace {

constexpr std::string_view kWelcomePageId = "page-welcome";

using State = SyncHash;

struct RemoteVersion {
  std::string key;
  RemotePageFile file;
  std::string time_key;
};

class SyncRun {
 public:
  SyncRun(RemoteStore& store, const SyncOptions& options, std::optional<VaultKey> key)
      : store_(store), options_(options), key_(key) {
    report_.encrypted = key_.has_value();
  }

  Status list_remote() {
    std::vector<std::string> keys = TRY(store_.list("pages/"));
    if (keys.size() > options_.max_listed_files)
      return AppError::validation(
          "远端有 " + std::to_string(keys.size()) + " 个页面文件，超过一次同步的上限 " +
          std::to_string(options_.max_listed_files) + " 个；请检查同步位置是否选对");
    for (const std::string& key : keys) {
      auto parsed = parse_page_file_key(key);
      if (parsed) pages_.note(RunPages::Kind::remote, parsed->page_id, parsed->hash);
    }
    return {};
  }

  // `through` was marked before `conn`'s view of the workspace began, so every change noted up
  // to it is in that view; the changes noted since and shown there are read as well.
  Status read_local(Connection& conn, int64_t through) {
    changes_through_ = through;
    Statement bases = TRY(conn.prepare("SELECT page_id, base_hash FROM sync_state"));
    while (TRY(bases.step()))
      pages_.note(RunPages::Kind::base, TRY(bases.text_view(0)), TRY(bases.text_view(1)));
    Statement tombs = TRY(conn.prepare("SELECT page_id FROM sync_tombstones"));
    while (TRY(tombs.step())) pages_.note(RunPages::Kind::tombstone, TRY(tombs.text_view(0)));
    // A page an import is still writing is not the workspace's yet.
    Statement ids = TRY(conn.prepare(
        "SELECT p.id, EXISTS (SELECT 1 FROM sync_changes c WHERE c.page_id = p.id) FROM pages p "
        "WHERE p.is_trashed <> " +
        std::to_string(kPageBeingWritten)));
    while (TRY(ids.step()))
      pages_.note(TRY(ids.integer(1)) != 0 ? RunPages::Kind::changed_page : RunPages::Kind::page,
                  TRY(ids.text_view(0)));
    pages_.fold();
    return {};
  }

  // Under the lock, when the source cannot read the pages later.
  Status keep_pages_to_read(LocalPages& source) {
    for (size_t i = 0; i < pages_.size(); ++i)
      if (pages_[i].to_read) TRY_STATUS(source.keep(pages_.id(i)));
    return {};
  }

  // The pages in batches of ids: each batch's changed pages read and hashed (several threads, the
  // reads one at a time), its page files fetched, its pages decided in order and its uploads sent
  // from the text it hashed. So a run holds a batch of pages, never all of them, and reads each
  // page once.
  Status run_remote_phase(LocalPages& source) {
    source_ = &source;
    const size_t batch = std::max<size_t>(options_.batch_pages, 1);
    auto batch_end = [&](size_t start) { return std::min(pages_.size(), start + batch); };
    std::vector<ReadPage> read = TRY(read_changed_pages(pages_, 0, batch_end(0), source, key_));
    for (size_t start = 0; start < pages_.size(); start += batch) {
      const size_t end = batch_end(start);
      take_batch(start, end, std::move(read));
      TRY_STATUS(fetch_batch(start, end));
      for (size_t i = start; i < end; ++i) {
        if (std::chrono::steady_clock::now() >= deadline_)
          return sync_timeout_error(options_.time_budget);
        if (process_stop_requested()) return sync_stopped_error();
        TRY_STATUS(sync_page(i));
      }
      // The next batch is read and hashed while this one's files go up; neither changes what the
      // other reads of the run's pages.
      Result<std::vector<ReadPage>> next = std::vector<ReadPage>{};
      std::thread reader;
      if (pages_.any_to_read(end, batch_end(end)))
        reader = std::thread(
            [&, end] { next = read_changed_pages(pages_, end, batch_end(end), source, key_); });
      Status sent = send_uploads();
      if (reader.joinable()) reader.join();
      TRY_STATUS(sent);
      read = TRY(std::move(next));
      uploads_.clear();
      bodies_.clear();
      fetched_.clear();
    }
    return {};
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
      if (!replaced.contains(page.page.id) && local_page(page.page.id)) pages.push_back(&page);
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

  // The pages' hashes as the run read them, for the apply phase.
  SyncScan scan() const {
    return [this](const std::string& id) -> std::optional<State> {
      std::optional<size_t> i = pages_.find(id);
      if (!i) return std::nullopt;
      return local_hash_of(*i);
    };
  }

  // The content bases decided: each page's hash as read, now held by the store too.
  std::vector<SyncBase> bases() const {
    std::vector<SyncBase> bases;
    bases.reserve(agreed_.size());
    for (uint32_t i : agreed_)
      bases.push_back({pages_.get(pages_[i].id), pages_.get(pages_[i].local)});
    return bases;
  }

  SyncReport& report() { return report_; }
  std::vector<PendingAction>& actions() { return actions_; }
  const std::optional<VaultKey>& key() const { return key_; }
  int64_t changes_through() const { return changes_through_; }

 private:
  void take_batch(size_t start, size_t end, std::vector<ReadPage> read) {
    for (size_t i = start; i < end; ++i)
      if (pages_[i].to_read) pages_[i].has_local = false;  // unless it was found
    for (ReadPage& page : read) {
      if (!page.found) continue;
      PageState& state = pages_[page.page];
      state.has_local = true;
      state.local = pages_.add(page.hash);
      state.trashed = page.trashed;
      if (!page.body.empty()) bodies_.emplace(page.page, std::move(page.body));
    }
  }

  // Every file a page of the batch has, unless the page is unchanged on both sides.
  Status fetch_batch(size_t start, size_t end) {
    std::vector<std::string> keys;
    for (size_t i = start; i < end; ++i)
      if (!unchanged(i))
        for (size_t k = 0; k < pages_[i].remote_count; ++k)
          keys.push_back(page_file_key(pages_.get(pages_[i].id), pages_.remote_hash(i, k)));
    fetched_ = TRY(fetch_page_files(store_, keys, key_, options_.connections, deadline_,
                                    options_.time_budget));
    return {};
  }

  // A page the run hashed, as it hashed it.
  Result<PageSnapshot> local_snapshot(const std::string& id) {
    std::optional<PageSnapshot> snapshot = TRY(source_->load(id));
    if (!snapshot) return AppError::plain("同步时未能再次读取页面 " + id);
    return std::move(*snapshot);
  }

  const PageState* local_page(const std::string& id) const {
    std::optional<size_t> i = pages_.find(id);
    return i && pages_[*i].has_local ? &pages_[*i] : nullptr;
  }

  State base_of(size_t i) const {
    return pages_[i].has_base ? State{std::string(pages_.get(pages_[i].base))} : State{};
  }

  State local_hash_of(size_t i) const {
    return pages_[i].has_local ? State{std::string(pages_.get(pages_[i].local))} : State{};
  }

  // A page a remote deletion moved to the trash reads as deleted while it stays there: leaving
  // it in the trash changes nothing in the store, restoring it is a local edit again.
  bool trashed_by_sync(size_t i, const State& base) const {
    if (base != std::string(kDeletedHash)) return false;
    return pages_[i].has_local && pages_[i].trashed;
  }

  // Unchanged on both sides since the last run: nothing to read or write.
  bool unchanged(size_t i) const {
    const PageState& page = pages_[i];
    if (page.remote_count != 1 || !page.has_base) return false;
    const std::string_view base = pages_.get(page.base);
    if (pages_.remote_hash(i, 0) != base) return false;
    State b{std::string(base)};
    return local_hash_of(i) == b || trashed_by_sync(i, b);
  }

  // The file must be the one its key names; any other is damaged and skipped.
  static bool is_sound_page_file(const std::string& page_id, std::string_view hash,
                                 const RemotePageFile& file) {
    return file.id == page_id && file.hash == hash && file.deleted == (hash == kDeletedHash) &&
           file.snapshot.has_value() != file.deleted &&
           (!file.snapshot || file.snapshot->page.id == page_id);
  }

  Result<std::vector<RemoteVersion>> read_versions(size_t i, const std::string& page_id) {
    std::vector<RemoteVersion> versions;
    for (size_t k = 0; k < pages_[i].remote_count; ++k) {
      const std::string_view hash = pages_.remote_hash(i, k);
      std::string key = page_file_key(page_id, hash);
      auto fetched = fetched_.find(key);
      if (fetched == fetched_.end() || !fetched->second.present) continue;
      std::optional<RemotePageFile>& read = fetched->second.file;
      if (!read || !is_sound_page_file(page_id, hash, *read)) {
        report_.damaged_files.push_back(std::move(key));
        continue;
      }
      RemotePageFile file = std::move(*read);
      std::string time = file.snapshot ? latest_edit_time(*file.snapshot) : file.written_at;
      versions.push_back({std::move(key), std::move(file), std::move(time)});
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

  Status sync_page(size_t i) {
    if (unchanged(i)) return {};  // no request
    const std::string id = pages_.id(i);
    const State local_hash = local_hash_of(i);
    const State base = base_of(i);

    std::vector<RemoteVersion> versions = TRY(read_versions(i, id));
    std::vector<std::string> superseded;
    const RemoteVersion* winner = versions.empty() ? nullptr : &versions.back();
    for (size_t v = 0; v + 1 < versions.size(); ++v) {
      const RemoteVersion& other = versions[v];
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
    if (!local && pages_[i].tombstone) local = std::string(kDeletedHash);
    if (local && trashed_by_sync(i, base)) local = std::string(kDeletedHash);
    State remote = remote_page_state(winner ? std::optional(winner->file) : std::nullopt);
    TRY_STATUS(decide(i, id, local, remote, base, winner));

    for (const std::string& key : superseded) (void)store_.remove(key);
    return {};
  }

  Status decide(size_t i, const std::string& id, const State& local, const State& remote,
                const State& base, const RemoteVersion* winner) {
    const bool local_change = local && local != base;
    const bool remote_change = remote != base;
    const bool remote_deleted = remote == std::string(kDeletedHash);
    // Rows 1 and 2: no side changed. Without a local page or a remote file there is no base
    // either, so nothing is written: a name the store lists but cannot give costs its request only.
    if (!local_change && !remote_change) return {};
    if (local_change && !remote_change) return upload_local(i, remote);  // row 3
    if (local_change) {
      if (!remote) return upload_local(i, remote);                       // row 4
      if (local == remote) return record_base(i, local);                 // row 5
      if (remote_deleted) return upload_local(i, remote);                // row 6
      if (local == std::string(kDeletedHash)) return download(*winner);  // row 7
      return resolve_conflict(i, id, base, *winner);                     // row 8
    }
    if (!remote) {  // row 9
      if (!local) actions_.push_back(SetBase{id, {}});
      return {};
    }
    if (remote_deleted) {  // row 10
      if (pages_[i].has_local) {
        actions_.push_back(TrashLocal{id});
        report_.deleted_local += 1;
      }
      actions_.push_back(SetBase{id, std::string(kDeletedHash)});
      return {};
    }
    return download(*winner);  // row 11
  }

  // The page's hash as read is its base from now on (kept compact); any other base is an action.
  Status record_base(size_t i, const State& base) {
    if (base && base == local_hash_of(i) && *base != kDeletedHash)
      agreed_.push_back(static_cast<uint32_t>(i));
    else
      actions_.push_back(SetBase{pages_.id(i), base});
    return {};
  }

  Status download(const RemoteVersion& winner) {
    if (!winner.file.snapshot) return {};
    actions_.push_back(WritePage{*winner.file.snapshot, winner.file.hash});
    report_.downloaded += 1;
    return {};
  }

  Status upload_local(size_t i, const State& remote) {
    if (pages_[i].has_local) return upload_page_file(i, /*deleted=*/false);
    if (!remote) return record_base(i, {});
    return upload_page_file(i, /*deleted=*/true);
  }

  // Decided here, sent by send_uploads: the page files are written several at once.
  Status upload_page_file(size_t i, bool deleted) {
    uploads_.push_back({static_cast<uint32_t>(i), deleted});
    (deleted ? report_.deleted_remote : report_.uploaded) += 1;
    return record_base(i, deleted ? State{std::string(kDeletedHash)} : local_hash_of(i));
  }

  // Each page's new file goes up before its older files are removed, so the store never lacks a
  // page it had. A failed upload fails the run, which then records none of its bases. A page
  // goes up as the text the run hashed.
  Status send_uploads() {
    return for_each_at_once(
        uploads_.size(), options_.connections, deadline_, options_.time_budget,
        [&](size_t k) -> Status {
          const Upload& upload = uploads_[k];
          const std::string id = pages_.id(upload.page);
          RemotePageFile file{
              .format = 1,
              .id = id,
              .hash = upload.deleted ? std::string(kDeletedHash) : *local_hash_of(upload.page),
              .deleted = upload.deleted,
              .written_at = now_rfc3339(),
              .device = options_.device};
          std::string bytes;
          auto body = bodies_.find(upload.page);
          if (upload.deleted) {
            bytes = TRY(serialize_remote_page(file, key_));
          } else if (body != bodies_.end()) {
            bytes = TRY(serialize_remote_page_json(file, body->second, key_));
          } else {
            file.snapshot = TRY(local_snapshot(id));
            bytes = TRY(serialize_remote_page(file, key_));
          }
          std::string key = page_file_key(id, file.hash);
          TRY_STATUS(store_.put(key, bytes));
          // Tests of a run cut short end the program here.
          hold_while_test_file_exists("QUIRLO_TEST_SYNC_HOLD");
          for (size_t r = 0; r < pages_[upload.page].remote_count; ++r) {
            std::string other = page_file_key(id, pages_.remote_hash(upload.page, r));
            if (other != key) TRY_STATUS(store_.remove(other));
          }
          return {};
        });
  }

  Status resolve_conflict(size_t i, const std::string& id, const State& base,
                          const RemoteVersion& winner) {
    if (!winner.file.snapshot) return {};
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
    if (local_wins) return upload_page_file(i, /*deleted=*/false);
    return download(winner);
  }

  RemoteStore& store_;
  const SyncOptions& options_;
  std::optional<VaultKey> key_;
  LocalPages* source_ = nullptr;
  RunPages pages_;
  int64_t changes_through_ = 0;  // the noted changes this run answers for
  const std::chrono::steady_clock::time_point deadline_ =
      std::chrono::steady_clock::now() + options_.time_budget;
  // The batch under way: its pages' texts as hashed, its fetched files, its uploads.
  std::unordered_map<size_t, std::string> bodies_;
  std::unordered_map<std::string, FetchedPageFile> fetched_;
  struct Upload {
    uint32_t page;
    bool deleted;  // the page's deletion is uploaded
  };
  std::vector<Upload> uploads_;
  std::vector<uint32_t> agreed_;  // pages whose hash as read becomes their base
  std::vector<PendingAction> actions_;
  SyncReport report_;
};

}  // namespace

Result<SyncReport> sync_pages(Database& db, RemoteStore& store, const SyncOptions& options,
                              WorkspaceHooks& hooks) {
  std::optional<VaultKey> key = TRY(open_vault(store, options.passphrase));
  SyncRun run(store, options, key);
  TRY_STATUS(run.list_remote());
  int64_t through = 0;
  {
    auto guard = TRY(lock_db(db));
    through = TRY(mark_sync_changes_read(guard->conn));
  }
  std::unique_ptr<LocalPages> source;
  std::optional<WorkspaceSnapshot> snapshot = begin_workspace_snapshot(db);
  if (snapshot) {
    source = TRY(LocalPages::over(*snapshot, /*keep=*/false));
    TRY_STATUS(run.read_local(*snapshot, through));
  } else {
    auto guard = TRY(lock_db(db));
    source = TRY(LocalPages::over(guard->conn, /*keep=*/true));
    TRY_STATUS(run.read_local(guard->conn, through));
    TRY_STATUS(run.keep_pages_to_read(*source));
  }
  TRY_STATUS(run.run_remote_phase(*source));
  if (process_stop_requested()) return sync_stopped_error();
  TRY_STATUS(store.flush());

  auto guard = TRY(lock_db(db));
  Connection& conn = guard->conn;
  // A long apply gives up at the program's end and rolls back: the next run does it again.
  InterruptOnStop stop_at_end(conn);
  Transaction tx = TRY(Transaction::begin(conn));
  if (options.target_fingerprint &&
      TRY(sync_target_fingerprint(conn)) != *options.target_fingerprint)
    return AppError::validation("同步目标已更改，请重新同步");
  TRY_STATUS(run.settle_claimed_children(conn));
  AppliedSync applied = TRY(apply_sync_actions(conn, run.actions(), run.scan(), run.key()));
  // The agreed bases come after the actions: none of them is for a page an action trashes, and
  // a page the settling rewrote keeps the base it is given here, so the next run uploads it.
  TRY_STATUS(record_sync_bases(conn, run.bases()));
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
