#include "sync/page_fetch.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace quirlo {

AppError sync_timeout_error(std::chrono::seconds budget) {
  return AppError::validation("同步超时：一次同步最多 " + std::to_string(budget.count()) +
                              " 秒，已停止；下次同步会接着进行");
}

Result<std::unordered_map<std::string, FetchedPageFile>> fetch_page_files(
    RemoteStore& store, const std::vector<std::string>& keys, const std::optional<VaultKey>& key,
    size_t connections, std::chrono::steady_clock::time_point deadline,
    std::chrono::seconds budget) {
  std::vector<std::optional<Result<FetchedPageFile>>> results(keys.size());
  std::atomic<size_t> next{0};
  std::atomic<bool> stop{false}, late{false};
  auto work = [&] {
    for (size_t i = next++; i < keys.size() && !stop; i = next++) {
      if (std::chrono::steady_clock::now() >= deadline) {
        late = stop = true;
        return;
      }
      Result<std::optional<std::string>> bytes = store.get(keys[i]);
      if (!bytes.ok()) {
        stop = true;
        results[i] = std::move(bytes).error();
        return;
      }
      FetchedPageFile fetched;
      fetched.present = bytes->has_value();
      if (fetched.present) {
        Result<RemotePageFile> file = read_remote_page(**bytes, key);
        if (file.ok()) fetched.file = std::move(file).value();
      }
      results[i] = std::move(fetched);
    }
  };
  const size_t threads = std::clamp<size_t>(connections, 1, std::max<size_t>(keys.size(), 1));
  std::vector<std::thread> workers;
  for (size_t t = 1; t < threads; ++t) workers.emplace_back(work);
  work();
  for (std::thread& worker : workers) worker.join();

  for (auto& result : results)
    if (result && !result->ok()) return std::move(*result).error();
  if (late) return sync_timeout_error(budget);
  std::unordered_map<std::string, FetchedPageFile> out;
  out.reserve(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) out.emplace(keys[i], std::move(results[i]->value()));
  return out;
}

}  // namespace quirlo
