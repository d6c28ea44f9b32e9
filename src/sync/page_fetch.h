// Reading the page files a sync run looks at: a few at a time, opened as they arrive, within the
// run's time budget, so that a large or slow listing can neither stall a run for hours nor keep
// the next run waiting behind it.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "sync/page_files.h"
#include "sync/remote_store.h"

namespace quirlo {

struct FetchedPageFile {
  bool present = false;                // false: no file has the key (removed since the listing)
  std::optional<RemotePageFile> file;  // nothing while present: damaged, it did not open or read
};

// "同步超时：…", the text of a run stopped at its deadline.
AppError sync_timeout_error(std::chrono::seconds budget);

// "程序正在退出，同步已停止…", the text of a run the program's end stopped.
AppError sync_stopped_error();

// Calls work(i) for each i below count from `threads` threads at once. The first error ends it;
// so do the deadline ("同步超时：…") and the program's end.
Status for_each_at_once(size_t count, size_t threads,
                        std::chrono::steady_clock::time_point deadline, std::chrono::seconds budget,
                        const std::function<Status(size_t)>& work);

// Gets every key with `connections` requests at once (the store's `get` is called from that many
// threads) and opens each file. The first store error ends it; so does the deadline.
Result<std::unordered_map<std::string, FetchedPageFile>> fetch_page_files(
    RemoteStore& store, const std::vector<std::string>& keys, const std::optional<VaultKey>& key,
    size_t connections, std::chrono::steady_clock::time_point deadline,
    std::chrono::seconds budget);

}  // namespace quirlo
