// Where a sync run reads the local pages it hashes and uploads.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "db/snapshots.h"
#include "sync/run_pages.h"
#include "sync/vault_crypto.h"

namespace quirlo {

// Where a run reads its pages, from its worker threads one at a time: a read snapshot of the
// workspace held through the run, so a page read again later is the one that was hashed, and no
// page is held longer than its own work. Without a snapshot (no write-ahead log) the pages to
// read are read under the workspace lock and kept.
class LocalPages {
 public:
  static Result<std::unique_ptr<LocalPages>> over(Connection& conn, bool keep) {
    return std::unique_ptr<LocalPages>(
        new LocalPages(TRY(PageSnapshotReader::prepare(conn)), keep));
  }

  Result<std::optional<PageSnapshot>> load(const std::string& id);
  // Reads the page now, under the lock the caller holds, when the run cannot read it later.
  Status keep(const std::string& id);

 private:
  LocalPages(PageSnapshotReader reader, bool keep) : reader_(std::move(reader)), keep_(keep) {}

  std::mutex mutex_;
  PageSnapshotReader reader_;
  const bool keep_;
  std::map<std::string, PageSnapshot> kept_;
};

// A page of a run as read now: its hash, and its JSON while it may go up.
struct ReadPage {
  size_t page = 0;  // its index in the run's pages
  bool found = false;
  bool trashed = false;
  std::string hash;
  std::string body;  // empty when the page still hashes to its base
};

// Reads and hashes the pages [start, end) that changed since their base; changes nothing of
// `pages`. Serialising and hashing is most of a first run's work: it runs on several threads
// while the reads, one at a time, go on.
Result<std::vector<ReadPage>> read_changed_pages(const RunPages& pages, size_t start, size_t end,
                                                 LocalPages& source,
                                                 const std::optional<VaultKey>& key);

}  // namespace quirlo
