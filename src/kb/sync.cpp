#include "kb/sync.h"

#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "db/interrupt_on_stop.h"
#include "db/workspace_snapshot.h"
#include "kb/prepared.h"
#include "kb/writer.h"
#include "util/paths.h"
#include "util/stop_request.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

// Holds a flag set for as long as it lives.
class FlagHold {
 public:
  explicit FlagHold(std::atomic<bool>& flag) : flag_(flag) { flag_ = true; }
  ~FlagHold() { flag_ = false; }
  FlagHold(const FlagHold&) = delete;
  FlagHold& operator=(const FlagHold&) = delete;

 private:
  std::atomic<bool>& flag_;
};

KbStatus switched_off_status(const KbSettings& settings, const KbEngineInner& inner) {
  KbStatus status;
  status.db_path = path_text(settings.db_path);
  status.include_folders = inner.include_folders;
  status.show_related_panel = inner.show_related_panel;
  return status;
}

}  // namespace

namespace {

Result<KbRebuildInputs> read_rebuild_inputs(Connection& conn, const KbStoredHashes* stored) {
  KbRebuildInputs inputs;
  // An empty index needs every page: their hashes are taken from the pages read.
  if (stored && stored->empty()) stored = nullptr;
  std::vector<const std::string*> changed;
  if (stored) {
    inputs.page_hashes = TRY(kb_live_page_hashes(conn));
    for (const KbPageHash& page : inputs.page_hashes) {
      auto found = stored->find("page:" + page.id);
      if (found == stored->end() || found->second != page.hash) changed.push_back(&page.id);
    }
  }
  // Page by page while few changed; when many did, one read of them all costs less.
  if (stored && changed.size() * 8 <= inputs.page_hashes.size()) {
    inputs.all_pages = false;
    for (const std::string* id : changed) {
      std::optional<KbPageSource> source = TRY(kb_load_page_source(conn, *id));
      if (source) inputs.pages.push_back(std::move(*source));
    }
  } else if (stored) {
    inputs.pages = TRY(kb_load_all_page_sources(conn));
  } else {
    inputs.pages = TRY(kb_load_all_page_sources(conn));
    for (const KbPageSource& page : inputs.pages) {
      inputs.page_hashes.push_back({page.id, kb_page_content_hash(page)});
    }
  }
  inputs.links = TRY(kb_read_page_links_among(conn, inputs.page_hashes));
  inputs.roots = deserialize_mounted_folder_roots(TRY(read_workspace_folders(conn)));
  return inputs;
}

}  // namespace

Result<KbRebuildInputs> kb_collect_rebuild_inputs(Database& db, const KbStoredHashes* stored) {
  if (std::optional<WorkspaceSnapshot> snapshot = begin_workspace_snapshot(db)) {
    return read_rebuild_inputs(*snapshot, stored);
  }
  DbGuard guard = TRY(lock_db(db));
  return read_rebuild_inputs(guard->conn, stored);
}

namespace {

// A pass stopped by the program's end: a fill stays marked unfinished and is done again by the
// next pass, an incremental pass leaves the hashes it did not write for the next.
AppError stopped_pass() {
  return AppError::plain("程序正在退出，知识库索引已暂停，下次启动时继续");
}

// Before each page a pass writes: a test's hold, then the program's end.
Status go_on_with_pass() {
  hold_while_test_file_exists("QUIRLO_TEST_KB_HOLD");
  if (process_stop_requested()) return stopped_pass();
  return {};
}

// A fill keeps its entities until its end: one stopped before then marks the index unfinished.
Result<bool> kb_fill_finished(Connection& conn) {
  Statement stmt = TRY(conn.prepare("SELECT 1 FROM kb_meta WHERE key = 'fill_pending'"));
  return !TRY(stmt.step());
}

Result<bool> kb_index_needs_filling(Connection& conn) {
  if (!TRY(kb_fill_finished(conn))) return true;
  Statement stmt = TRY(conn.prepare("SELECT 1 FROM kb_sources LIMIT 1"));
  return !TRY(stmt.step());
}

Result<KbStoredHashes> read_stored_hashes(Connection& conn) {
  KbStoredHashes stored;
  Statement stmt = TRY(conn.prepare("SELECT source_id, content_hash FROM kb_sources"));
  while (TRY(stmt.step())) stored.emplace(TRY(stmt.text(0)), TRY(stmt.text(1)));
  return stored;
}

struct PassWrites {
  bool changed = false;
  // Every entity's count is already what a recount gives.
  bool counted = false;
  bool dropped_encrypted_text = false;
};

// Foreign keys off for as long as it lives (outside a transaction, where the switch takes).
class ForeignKeysOff {
 public:
  explicit ForeignKeysOff(Connection& conn) : conn_(conn) {
    (void)conn_.exec("PRAGMA foreign_keys = OFF");
  }
  ~ForeignKeysOff() { (void)conn_.exec("PRAGMA foreign_keys = ON"); }
  ForeignKeysOff(const ForeignKeysOff&) = delete;
  ForeignKeysOff& operator=(const ForeignKeysOff&) = delete;

 private:
  Connection& conn_;
};

// The sources of a pass: whether any was written or removed, and whether an encrypted page's
// plain text left the index.
Result<PassWrites> write_sources(Connection& conn, const KbRebuildInputs& inputs,
                                 bool include_folders, bool full,
                                 const std::vector<KbScannedFile>& scanned) {
  const KbStoredHashes stored = TRY(read_stored_hashes(conn));
  std::unordered_map<std::string_view, const KbPageSource*> read;
  for (const KbPageSource& page : inputs.pages) read.emplace(page.id, &page);
  std::unordered_set<std::string> met;
  PassWrites writes{.changed = full, .counted = full};
  bool& changed = writes.changed;
  // The filling writer adds links before their entities: foreign keys stay off until it ends.
  std::optional<ForeignKeysOff> keys_off;
  if (full) keys_off.emplace(conn);
  KbSourceWriter writer = TRY(full ? KbSourceWriter::prepare_fill(conn)
                                   : KbSourceWriter::prepare(conn, /*remember_entities=*/true));
  // A full pass, or one that read every page because many changed, writes pages in batches: one
  // commit per page would flush the full-text table's pending terms into a new segment each time,
  // and each commit logs every page it changed again.
  const size_t batch = full || inputs.all_pages ? 1000 : 1;
  struct PageToWrite {
    const KbPageSource* page = nullptr;
    const std::string* hash = nullptr;
    bool was_stored = false;
  };
  std::vector<PageToWrite> to_write;
  for (const KbPageHash& live : inputs.page_hashes) {
    std::string source_id = "page:" + live.id;
    auto found = stored.find(source_id);
    const bool was_stored = found != stored.end();
    const bool unchanged = was_stored && found->second == live.hash;
    met.insert(std::move(source_id));
    if (!full && unchanged) continue;
    // Not read: the index held its hash when the pass began, and only a page job, which writes
    // the page as it is later, has changed it since.
    auto source = read.find(live.id);
    if (source == read.end()) continue;
    to_write.push_back({source->second, &live.hash, was_stored});
  }
  // Events, tokens and entity mentions are made on other threads while this one writes.
  KbPreparedQueue prepared(to_write.size(), [&to_write](size_t at) {
    const KbPageSource& page = *to_write[at].page;
    KbSourceRecord record = page_source_record(page, *to_write[at].hash);
    std::vector<KbEvent> events = kb_events_from_page(page, record.source_id);
    return kb_prepare_source(std::move(record), std::move(events));
  });
  std::optional<Transaction> transaction;
  size_t in_transaction = 0;
  for (const PageToWrite& page : to_write) {
    TRY_STATUS(go_on_with_pass());
    if (!transaction) transaction.emplace(TRY(Transaction::begin(conn)));
    KbPreparedSource source = prepared.take();
    if (!full && page.was_stored && kb_page_is_encrypted(*page.page)) {
      writes.dropped_encrypted_text |=
          TRY(kb_drops_event_text(conn, source.record.source_id, source.events));
    }
    TRY_STATUS(writer.write(source));
    prepared.give_back(std::move(source));
    if (++in_transaction == batch) {
      TRY_STATUS(transaction->commit());
      transaction.reset();
      in_transaction = 0;
    }
    changed = true;
  }
  if (full) {
    if (!transaction) transaction.emplace(TRY(Transaction::begin(conn)));
    TRY_STATUS(writer.finish_fill());
    TRY_STATUS(transaction->commit());
    transaction.reset();
    TRY_STATUS(writer.finish_scratch());
    TRY_STATUS(conn.exec("DELETE FROM kb_meta WHERE key = 'fill_pending'"));
  }
  if (transaction) {
    TRY_STATUS(transaction->commit());
    transaction.reset();
  }
  keys_off.reset();
  if (include_folders && !inputs.roots.empty()) {
    for (const KbScannedFile& file : scanned) {
      TRY_STATUS(go_on_with_pass());
      met.insert(file_source_id(file.path));
      const bool file_changed = TRY(kb_index_mounted_file(conn, file.path, file.root_name, full));
      changed |= file_changed;
      writes.counted &= !file_changed;
    }
  }
  std::vector<std::string> vanished;
  for (const auto& entry : stored) {
    if (!met.contains(entry.first)) vanished.push_back(entry.first);
  }
  if (!vanished.empty()) {
    Transaction removal = TRY(Transaction::begin(conn));
    for (const std::string& id : vanished) TRY_STATUS(writer.remove(id));
    TRY_STATUS(removal.commit());
    changed = true;
  }
  return writes;
}

// The page hashes the index holds; nothing when it cannot be read (every page is then read).
std::optional<KbStoredHashes> stored_page_hashes(KbEngine& engine, const KbSettings& settings) {
  Result<KbGuard> guard = lock_kb(engine);
  if (!guard.ok() || !engine.enabled) return std::nullopt;
  KbEngineInner& inner = **guard;
  if (!ensure_kb_connection(inner, settings.db_path).ok()) return std::nullopt;
  // A fill that did not end: every page is read and the index filled again.
  Result<bool> filled = kb_fill_finished(*inner.conn);
  if (!filled.ok() || !*filled) return std::nullopt;
  Result<KbStoredHashes> stored = read_stored_hashes(*inner.conn);
  if (!stored.ok()) return std::nullopt;
  return std::move(stored).value();
}

// While a fill writes, the log is copied into the file every 64 MiB instead of every 4 MiB: each
// copy writes the pages changed since the last again and waits for the disk twice.
class FillCheckpoints {
 public:
  explicit FillCheckpoints(Connection& conn) : conn_(conn) {
    Result<int64_t> pages = query_single_count(conn_, "PRAGMA wal_autocheckpoint");
    if (pages.ok()) previous_ = *pages;
    (void)conn_.exec("PRAGMA wal_autocheckpoint = 16384");
  }
  ~FillCheckpoints() {
    if (previous_) (void)conn_.exec("PRAGMA wal_autocheckpoint = " + std::to_string(*previous_));
  }
  FillCheckpoints(const FillCheckpoints&) = delete;
  FillCheckpoints& operator=(const FillCheckpoints&) = delete;

 private:
  Connection& conn_;
  std::optional<int64_t> previous_;
};

}  // namespace

Status kb_rebuild_sources(Connection& conn, const KbRebuildInputs& inputs, bool include_folders,
                          bool full, const std::vector<KbScannedFile>& scanned) {
  // The long statements of a pass (a fill's entities and copies, a recount) give up at the end.
  InterruptOnStop stop_at_end(conn);
  std::optional<LargerPageCache> cache;
  std::optional<FillCheckpoints> checkpoints;
  if (full) {
    cache.emplace(conn, 128 * 1024);
    checkpoints.emplace(conn);
    TRY_STATUS(conn.exec(
        "INSERT INTO kb_meta (key, value) VALUES ('fill_pending', '1') ON CONFLICT(key) DO "
        "UPDATE SET value = excluded.value"));
    TRY_STATUS(kb_drop_fill_upkeep(conn));
    TRY_STATUS(kb_empty_index(conn));
  }
  Result<PassWrites> writes = write_sources(conn, inputs, include_folders, full, scanned);
  if (full) {
    Status indexed = kb_create_fill_upkeep(conn);
    if (writes.ok() && !indexed.ok()) return indexed;
  }
  if (!writes.ok()) return std::move(writes).error();
  TRY_STATUS(kb_replace_page_links(conn, inputs.links));
  if (writes->changed && !writes->counted) TRY_STATUS(kb_recount_doc_freq(conn));
  TRY_STATUS(write_last_indexed_at(conn));
  if (writes->dropped_encrypted_text) return kb_erase_dropped_text(conn);
  // A full pass made the index anew: the log must not keep what the emptied one held.
  if (full) return conn.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  return {};
}

Result<KbStatus> kb_sync_index(KbEngine& engine, Database& db, bool full) {
  KbSettings settings = TRY(kb_load_settings(engine, db));
  if (!settings.enabled) return kb_status_ensure_open(engine, db);
  if (process_stop_requested()) return stopped_pass();
  bool rebuild_damaged = false;
  {
    FlagHold indexing(engine.indexing);
    const std::optional<KbStoredHashes> stored =
        full ? std::nullopt : stored_page_hashes(engine, settings);
    KbRebuildInputs inputs = TRY(kb_collect_rebuild_inputs(db, stored ? &*stored : nullptr));
    std::vector<KbScannedFile> scanned;
    if (settings.include_folders && !inputs.roots.empty()) {
      scanned = kb_scan_mounted_folders(inputs.roots);
    }
    KbGuard guard = TRY(lock_kb(engine));
    KbEngineInner& inner = *guard;
    inner.include_folders = settings.include_folders;
    if (!engine.enabled) {
      inner.conn.reset();
      inner.file_identity.reset();
      return switched_off_status(settings, inner);
    }
    TRY_STATUS(ensure_kb_connection(inner, settings.db_path));
    if (engine.before_write_phase) engine.before_write_phase();
    // An index that holds no source yet (the first pass after switching the knowledge base on)
    // is filled as a full pass is: the same rows, written without the entity links' indexes.
    const bool fill = full || (inputs.all_pages && TRY(kb_index_needs_filling(*inner.conn)));
    Status written =
        kb_rebuild_sources(*inner.conn, inputs, settings.include_folders, fill, scanned);
    // A damaged file is replaced and filled again at once, rather than failing every pass.
    if (!written.ok() && is_damaged_index_error(written.error())) {
      discard_damaged_index(inner);
      // Filling it needs every page: a pass that read only the changed ones starts a full one.
      if (!inputs.all_pages) {
        rebuild_damaged = true;
      } else if (ensure_kb_connection(inner, settings.db_path).ok()) {
        written = kb_rebuild_sources(*inner.conn, inputs, settings.include_folders, true, scanned);
      }
    }
    if (!rebuild_damaged && !written.ok()) {
      inner.last_error = written.error().text();
      return std::move(written).error();
    }
    if (!rebuild_damaged) finish_index_write(engine, inner, written);
  }
  if (rebuild_damaged) return kb_sync_index(engine, db, true);
  return kb_status_ensure_open(engine, db);
}

void kb_sync_if_enabled(KbEngine& engine, Database& db) {
  if (!engine.enabled) return;
  engine.sync_pending = true;
  bool expected = false;
  if (!engine.sync_running.compare_exchange_strong(expected, true)) return;
  while (true) {
    {
      struct Release {
        std::atomic<bool>& flag;
        ~Release() { flag = false; }
      } release{engine.sync_running};
      while (engine.sync_pending.exchange(false)) {
        if (!engine.enabled) return;
        (void)kb_sync_index(engine, db, false);
      }
    }
    if (!engine.sync_pending || !engine.enabled) return;
    expected = false;
    if (!engine.sync_running.compare_exchange_strong(expected, true)) return;
  }
}

void kb_reopen(KbEngine& engine, Database& db) {
  if (Result<KbGuard> guard = lock_kb(engine); guard.ok()) {
    (*guard)->conn.reset();
    (*guard)->file_identity.reset();
    (*guard)->db_path = kb_index_path(db);
    (*guard)->last_error.reset();
  }
  Result<KbSettings> settings = kb_load_settings(engine, db);
  if (settings.ok() && settings->enabled) (void)kb_sync_index(engine, db, false);
}

void kb_warmup(KbEngine& engine, Database& db) {
  Result<KbSettings> settings = kb_load_settings(engine, db);
  if (settings.ok() && settings->enabled) (void)kb_sync_index(engine, db, false);
}

}  // namespace quirlo
