/*
 * Supplies a run with its local pages, either straight from the reader or from copies that keep
 * stored earlier, and hashes the ones marked to read. Loads take turns behind a mutex, while
 * serialising and hashing run in parallel outside it.
 */
#include "sync/local_pages.h"

#include "sync/page_fetch.h"
#include "sync/page_files.h"

namespace quirlo {

Result<std::optional<PageSnapshot>> LocalPages::load(const std::string& id) {
  std::lock_guard lock(mutex_);
  if (!keep_) return reader_.load(id);
  auto found = kept_.find(id);
  if (found == kept_.end()) return std::optional<PageSnapshot>();
  return std::optional<PageSnapshot>(found->second);
}

// Fills kept_ without taking mutex_, so these calls must be over before worker threads start to
// load.
Status LocalPages::keep(const std::string& id) {
  if (!keep_) return {};
  std::optional<PageSnapshot> snapshot = TRY(reader_.load(id));
  if (snapshot) kept_.insert_or_assign(id, std::move(*snapshot));
  return {};
}

Result<std::vector<ReadPage>> read_changed_pages(const RunPages& pages, size_t start, size_t end,
                                                 LocalPages& source,
                                                 const std::optional<VaultKey>& key) {
  constexpr size_t kHashThreads = 4;
  std::vector<ReadPage> read;
  for (size_t i = start; i < end; ++i)
    if (pages[i].to_read) read.push_back({.page = i});
  TRY_STATUS(for_each_at_once(
      read.size(), kHashThreads, std::chrono::steady_clock::time_point::max(),
      std::chrono::seconds::max(), [&](size_t k) -> Status {
        // The list is complete before the threads start and each k has its own element, so writing
        // here needs no lock.
        ReadPage& out = read[k];
        const PageState& page = pages[out.page];
        std::optional<PageSnapshot> snapshot = TRY(source.load(pages.id(out.page)));
        if (!snapshot) return {};
        out.found = true;
        out.trashed = snapshot->page.is_trashed != 0;
        out.body = serialize_page_snapshot(*snapshot);
        out.hash = snapshot_json_hash(out.body, key);
        if (page.has_base && pages.get(page.base) == out.hash) out.body = {};
        return {};
      }));
  return read;
}

}  // namespace quirlo
