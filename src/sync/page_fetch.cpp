/*
 * Runs numbered pieces of work on a small group of threads, and uses that to fetch and open remote
 * page files. Workers share an atomic counter that hands out indexes and a stop flag that ends the
 * handing out; the calling thread works too, and the others are joined before an outcome is
 * chosen. Each fetch writes only its own slot of a vector, so the slots need no lock, and the map
 * is built after the join.
 */
#include "sync/page_fetch.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "util/stop_request.h"

namespace quirlo {

AppError sync_timeout_error(std::chrono::seconds budget) {
  return AppError::validation("同步超时：一次同步最多 " + std::to_string(budget.count()) +
                              " 秒，已停止；下次同步会接着进行");
}

AppError sync_stopped_error() {
  return AppError::validation("程序正在退出，同步已停止；下次同步会接着进行");
}

Status for_each_at_once(size_t count, size_t threads,
                        std::chrono::steady_clock::time_point deadline, std::chrono::seconds budget,
                        const std::function<Status(size_t)>& work) {
  std::atomic<size_t> next{0};
  std::atomic<bool> stop{false}, late{false}, ending{false};
  std::mutex failure_mutex;
  std::optional<AppError> failure;
  auto worker = [&] {
    for (size_t i = next++; i < count && !stop; i = next++) {
      // Checked between items only: a call to work already running is left to finish, so a run can
      // pass its deadline by the length of that call.
      if (std::chrono::steady_clock::now() >= deadline) {
        late = stop = true;
        return;
      }
      // The run repeats safely: nothing it did is recorded before its end.
      if (process_stop_requested()) {
        ending = stop = true;
        return;
      }
      Status done = work(i);
      if (!done.ok()) {
        stop = true;
        std::lock_guard lock(failure_mutex);
        if (!failure) failure = std::move(done).error();
        return;
      }
    }
  };
  // The caller counts as one worker: 8 threads for 3 items gives 3, so two are started, and 0
  // threads still gives 1.
  const size_t used = std::clamp<size_t>(threads, 1, std::max<size_t>(count, 1));
  std::vector<std::thread> workers;
  for (size_t t = 1; t < used; ++t) workers.emplace_back(worker);
  worker();
  for (std::thread& thread : workers) thread.join();
  // A real error outranks the deadline, and the deadline outranks the program's end.
  if (failure) return std::move(*failure);
  if (late) return sync_timeout_error(budget);
  if (ending) return sync_stopped_error();
  return {};
}

Result<std::unordered_map<std::string, FetchedPageFile>> fetch_page_files(
    RemoteStore& store, const std::vector<std::string>& keys, const std::optional<VaultKey>& key,
    size_t connections, std::chrono::steady_clock::time_point deadline,
    std::chrono::seconds budget) {
  std::vector<FetchedPageFile> results(keys.size());
  TRY_STATUS(for_each_at_once(keys.size(), connections, deadline, budget, [&](size_t i) -> Status {
    std::optional<std::string> bytes = TRY(store.get(keys[i]));
    FetchedPageFile& fetched = results[i];
    fetched.present = bytes.has_value();
    if (fetched.present) {
      // A file that does not open still counts as done, so one damaged file does not end the
      // fetch.
      Result<RemotePageFile> file = read_remote_page(*bytes, key);
      if (file.ok()) fetched.file = std::move(file).value();
    }
    return {};
  }));
  std::unordered_map<std::string, FetchedPageFile> out;
  out.reserve(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) out.emplace(keys[i], std::move(results[i]));
  return out;
}

}  // namespace quirlo
