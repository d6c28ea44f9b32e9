/*
 * Keeps one inotify watcher in step with the lists the page sends. Each set_watched_paths call
 * tears the old watcher down, builds a new one with its own channel and stores it only if no newer
 * call has begun; the generation counter decides that, while the mutex guards just the slot.
 * Events pass from the reader thread through the ignore filter into the channel, and the debounce
 * thread hands them in batches to the listener, which emits the page event and then reindexes.
 */
#include "app/watcher/fs_watcher.h"

#include <filesystem>
#include <utility>

#include "app/watcher/debounce.h"
#include "app/watcher/inotify_watcher.h"
#include "app/watcher/watch_filter.h"
#include "util/files.h"
#include "util/paths.h"
#include "util/unicode.h"

namespace quirlo {

// A platform watcher with the sending end of its channel. Dropping it stops the events first,
// then closes the channel, so that the debounce thread flushes what it holds and ends.
class ActiveWatch {
 public:
  ActiveWatch(std::shared_ptr<PathChannel> channel, std::unique_ptr<InotifyWatcher> events)
      : channel_(std::move(channel)), events_(std::move(events)) {}
  ~ActiveWatch() {
    events_.reset();
    channel_->close();
  }

  InotifyWatcher& events() { return *events_; }
  const std::shared_ptr<PathChannel>& channel() const { return channel_; }

 private:
  std::shared_ptr<PathChannel> channel_;
  std::unique_ptr<InotifyWatcher> events_;
};

FsWatcher::FsWatcher(ChangeListener listener, std::chrono::milliseconds quiet)
    : listener_(std::move(listener)), quiet_(quiet) {}

FsWatcher::~FsWatcher() = default;

Status FsWatcher::set_watched_paths(const std::vector<std::string>& dirs,
                                    const std::vector<std::string>& files) {
  // Raised before the slot is emptied, so that an older call still adding folders notices at its
  // next check and gives up.
  const uint64_t generation = ++generation_;
  std::unique_ptr<ActiveWatch> previous;
  {
    std::lock_guard lock(slot_mutex_);
    previous = std::move(current_);
  }
  previous.reset();  // outside the lock: it waits for the old event reader to stop
  if (dirs.empty() && files.empty()) return {};

  auto channel = std::make_shared<PathChannel>();
  // Filtering before the channel means that an ignored change neither starts a batch nor prolongs
  // its quiet period. The callback shares the channel, so the reader can send until it is joined.
  auto events = TRY(InotifyWatcher::create([channel](const std::filesystem::path& path) {
    if (!is_ignored_change(path)) channel->send(lossy_utf8(path.native()));
  }));
  auto watch = std::make_unique<ActiveWatch>(channel, std::move(events));
  // A newer call has started: it owns the slot, so this one drops what it built.
  auto superseded = [&] { return generation_.load() != generation; };

  for (const std::string& entry : dirs) {
    if (superseded()) return {};
    std::filesystem::path folder(absolute_path_argument(entry));
    if (!folder.empty() && quirlo::is_directory(folder)) watch->events().watch_tree(folder);
  }
  for (const std::string& entry : files) {
    if (superseded()) return {};
    std::filesystem::path file(absolute_path_argument(entry));
    if (!file.empty() && quirlo::is_regular_file(file)) watch->events().watch_file(file);
  }
  if (superseded()) return {};
  // Changes seen while the lists were being added wait in the channel until now. The early returns
  // above need no thread to end; from here on, dropping the watch closes the channel and so ends
  // the thread.
  start_debounce_thread(watch->channel(), listener_, quiet_);

  // Declared before the lock and so destroyed after it is released: dropping a watcher joins its
  // reader, which must not happen while the slot is held.
  std::unique_ptr<ActiveWatch> replaced;
  std::lock_guard lock(slot_mutex_);
  if (!superseded()) {
    replaced = std::move(current_);
    current_ = std::move(watch);
  }
  return {};
}

ChangeListener announce_changes(Shell& shell,
                                std::function<void(std::vector<std::string>)> reindex_paths) {
  return [&shell, reindex = std::move(reindex_paths)](const std::vector<std::string>& paths) {
    Json payload = Json::array();
    for (const std::string& path : paths) payload.push_back(path);
    shell.emit(kFsChangedEvent, payload);
    reindex(paths);
  };
}

Status register_watcher_commands(Dispatcher& dispatcher, std::shared_ptr<FsWatcher> watcher) {
  return dispatcher.handle("set_watched_paths", [watcher](CommandCall& call) -> Result<Json> {
    std::vector<std::string> dirs = TRY(call.args().text_list("dirs"));
    std::vector<std::string> files = TRY(call.args().text_list("files"));
    TRY_STATUS(watcher->set_watched_paths(dirs, files));
    return Json(nullptr);
  });
}

}  // namespace quirlo
