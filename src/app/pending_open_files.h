// Files to open that reach the running program: the launch files and those handed over by later
// launches. They wait until the page first asks for them; after that they go to it as events.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "dispatch/state_registry.h"
#include "util/json.h"

namespace quirlo {

inline constexpr const char* kOpenFilesEvent = "quirlo://open-files";

// Shared state object (key `launch`). The lock is held only for the queue update.
class PendingOpenFiles {
 public:
  explicit PendingOpenFiles(std::vector<std::string> launch_files);

  // Before the page's first take: queues the files that are not queued yet (same_path) and
  // answers nothing. Afterwards: answers the files unchanged, for the caller to send.
  std::optional<std::vector<std::string>> arrive(const std::vector<std::string>& files);
  // Everything queued, in arrival order; from now on nothing is queued.
  std::vector<std::string> take();

 private:
  std::mutex mutex_;
  std::vector<std::string> files_;
  bool taken_ = false;
};

template <>
struct StateKeyOf<PendingOpenFiles> {
  static constexpr StateKey value = StateKey::launch;
};

// On the main thread: brings window "main" forward, then queues the files or sends them to the
// page with "quirlo://open-files". Dropped when PendingOpenFiles is not registered.
void open_files_in_main(AppContext& app, const std::vector<std::string>& files);

}  // namespace quirlo
