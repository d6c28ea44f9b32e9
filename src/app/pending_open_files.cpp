/*
 * Queues files to open until the first take, then passes later arrivals back to the caller, which
 * emits them as an event. The queue and the `taken_` flag change under one mutex, so a file that
 * arrives during the first take is either in its answer or sent as an event, never both.
 */
#include "app/pending_open_files.h"

#include <algorithm>

#include "util/paths.h"

namespace quirlo {

PendingOpenFiles::PendingOpenFiles(std::vector<std::string> launch_files)
    : files_(std::move(launch_files)) {}

std::optional<std::vector<std::string>> PendingOpenFiles::arrive(
    const std::vector<std::string>& files) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Repeats are not removed on this path: the list goes back exactly as it came.
  if (taken_) return files;
  for (const std::string& file : files) {
    bool queued = std::any_of(files_.begin(), files_.end(),
                              [&](const std::string& entry) { return same_path(entry, file); });
    if (!queued) files_.push_back(file);
  }
  return std::nullopt;
}

std::vector<std::string> PendingOpenFiles::take() {
  std::lock_guard<std::mutex> lock(mutex_);
  taken_ = true;
  // The queue is left empty, so a second take answers an empty list.
  return std::exchange(files_, {});
}

void open_files_in_main(AppContext& app, const std::vector<std::string>& files) {
  if (app.shell.window_exists("main")) {
    (void)app.shell.unminimize_window("main");
    (void)app.shell.show_window("main");
    (void)app.shell.focus_window("main");
  }
  // Checked after the window calls, so a launch that names no files still brings the window
  // forward.
  if (files.empty()) return;
  PendingOpenFiles* pending = app.states.find<PendingOpenFiles>();
  if (pending == nullptr) return;
  // arrive() has released its lock by the time the event is emitted.
  if (std::optional<std::vector<std::string>> to_send = pending->arrive(files)) {
    app.shell.emit(kOpenFilesEvent, Json(*to_send));
  }
}

}  // namespace quirlo
