/*
 * Tests the watcher end to end with real files and inotify events, then the announcing listener
 * and the command. Batches collects what the debounce thread delivers: a test starts watching,
 * writes files, waits for a number of batches and, where it must show that nothing else is coming,
 * writes a marker file and looks at what arrived before it. The mutex in Batches is needed because
 * the listener runs on the debounce thread while the test reads on its own.
 */
#include "app/watcher/fs_watcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <iterator>
#include <set>

#include "support/command_harness.h"
#include "support/temp_dir.h"
#include "util/files.h"

namespace quirlo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempDir;
using testing::write_text;

// Longer than any stall of a busy machine between a test's quick writes, so that they always
// share a batch; the test waits for batches (and for a marker written last), never for a time.
constexpr auto kTestQuiet = 2s;

// Every batch the watcher delivered. Shared with the listener, which may outlive the test's
// watcher: the last flush of a debounce thread can come after the watcher is gone.
class Batches {
 public:
  // `self` must be the pointer that owns this very object: the copy inside the listener keeps the
  // mutex and the list alive for a late flush.
  ChangeListener listener(std::shared_ptr<Batches> self) {
    return [self](const std::vector<std::string>& paths) {
      std::lock_guard lock(self->mutex_);
      self->batches_.push_back(paths);
      self->arrived_.notify_all();
    };
  }

  // Waits until `count` batches arrived (the time-out only guards against a hang); answers what
  // is there.
  std::vector<std::vector<std::string>> wait_for(size_t count) {
    // After a time-out this returns fewer batches than asked for, and it may also return more, so
    // callers check the size themselves before they index.
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, 60s, [&] { return batches_.size() >= count; });
    return batches_;
  }

  // What arrived before a marker file written now into the watched `folder`: changes reach the
  // listener in order, so once the marker is in, nothing written before it is still to come.
  // The marker itself is left out (and a batch that held only the marker).
  std::vector<std::vector<std::string>> settle(const fs::path& folder) {
    // Compared as text with the reported paths, so `folder` has to be spelled the way the watcher
    // reports it, and it must be watched at this moment.
    const std::string marker = (folder / "zz-marker.md").string();
    write_text(marker, "marker");
    std::unique_lock lock(mutex_);
    auto holds_marker = [&] {
      return std::any_of(batches_.begin(), batches_.end(), [&](const auto& batch) {
        return std::find(batch.begin(), batch.end(), marker) != batch.end();
      });
    };
    arrived_.wait_for(lock, 60s, holds_marker);
    EXPECT_TRUE(holds_marker()) << "the marker never arrived";
    std::vector<std::vector<std::string>> before;
    // The marker often shares a batch with the writes under test, so it is removed path by path;
    // dropping its whole batch would lose them.
    for (const auto& batch : batches_) {
      std::vector<std::string> kept;
      std::copy_if(batch.begin(), batch.end(), std::back_inserter(kept),
                   [&](const std::string& path) { return path != marker; });
      if (!kept.empty()) before.push_back(std::move(kept));
    }
    return before;
  }

  // Call it only after the earlier batches have arrived, or a late one would be counted among the
  // new ones.
  void clear() {
    std::lock_guard lock(mutex_);
    batches_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::vector<std::string>> batches_;
};

class FsWatcherTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return (dir_.path() / name).string(); }
  void watch(std::vector<std::string> dirs, std::vector<std::string> files = {}) {
    ASSERT_TRUE(watcher_->set_watched_paths(dirs, files).ok());
  }

  // Members are destroyed in reverse order, so the watcher stops its reader while the batches and
  // the folder object still exist.
  TempDir dir_;
  std::shared_ptr<Batches> batches_ = std::make_shared<Batches>();
  std::unique_ptr<FsWatcher> watcher_ =
      std::make_unique<FsWatcher>(batches_->listener(batches_), kTestQuiet);
};

// Three writes to b.md collapse into one entry, and "b.md" sorts before "deep/inner/a.md". The
// settle at the end shows that no second batch followed: the count stays 1 once the marker is left
// out.
TEST_F(FsWatcherTest, QuickWritesMergeIntoOneSortedBatch) {
  fs::create_directories(dir_ / "deep/inner");
  watch({dir_.path().string()});
  for (int i = 0; i < 3; ++i) write_text(dir_ / "b.md", "version " + std::to_string(i));
  write_text(dir_ / "deep/inner/a.md", "x");
  auto batches = batches_->wait_for(1);
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0], (std::vector<std::string>{path("b.md"), path("deep/inner/a.md")}));
  EXPECT_EQ(batches_->settle(dir_.path()).size(), 1u);
}

// NODE_MODULES exists before the watch starts and is left out of the walk, as folder names are
// compared without letter case. build appears afterwards, so its creation is reported to the
// callback and dropped there. E.TMP passes because the suffix test is for lower-case ".tmp" only.
TEST_F(FsWatcherTest, NoiseIsDroppedAndSuffixTestsKeepLetterCase) {
  fs::create_directories(dir_ / "NODE_MODULES/pkg");
  watch({dir_.path().string()});
  for (const char* name : {"a.tmp", "b.swp", "~c.md", ".#d.md", "NODE_MODULES/pkg/x.md"}) {
    write_text(dir_ / name, "noise");
  }
  fs::create_directories(dir_ / "build/out");
  write_text(dir_ / "E.TMP", "kept");
  write_text(dir_ / "keep.md", "kept");
  batches_->wait_for(1);
  auto batches = batches_->settle(dir_.path());
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0], (std::vector<std::string>{path("E.TMP"), path("keep.md")}));
}

TEST_F(FsWatcherTest, FoldersCreatedLaterAreWatchedToo) {
  watch({dir_.path().string()});
  fs::create_directory(dir_ / "later");
  // The reader adds a new folder's watch before it reports the folder. Once this batch is in, the
  // watch on "later" therefore exists and the write below cannot slip past it.
  batches_->wait_for(1);
  batches_->clear();
  write_text(dir_ / "later/new.md", "x");
  auto batches = batches_->wait_for(1);
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0], std::vector<std::string>{path("later/new.md")});
}

// With 600 distinct files the first batch fills up at 501, and the other 99 follow in one or more
// batches. That is why only the first size is exact, while the union of all batches must hold 600
// paths.
TEST_F(FsWatcherTest, ABatchClosesAfter501DistinctPaths) {
  watch({dir_.path().string()});
  for (int i = 0; i < 600; ++i) {
    // Creating the file without writing to it keeps the number of events low; opening and closing
    // are not in the watch mask.
    int fd = ::open(path("f" + std::to_string(1000 + i)).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  batches_->wait_for(2);
  auto batches = batches_->settle(dir_.path());
  ASSERT_GE(batches.size(), 2u);
  EXPECT_EQ(batches[0].size(), 501u);
  std::set<std::string> all;
  for (const auto& batch : batches) {
    EXPECT_TRUE(std::is_sorted(batch.begin(), batch.end()));
    all.insert(batch.begin(), batch.end());
  }
  EXPECT_EQ(all.size(), 600u);
}

// The file is watched through its folder, so events for other.md reach the reader too and are
// dropped because that name was not asked for.
TEST_F(FsWatcherTest, AWatchedFileIsSeenAcrossReplacingSaves) {
  write_text(dir_ / "note.md", "one");
  watch({}, {path("note.md")});
  write_text(dir_ / "other.md", "not watched");
  ASSERT_TRUE(write_file_atomic(dir_ / "note.md", "two").ok());
  auto first = batches_->wait_for(1);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0], std::vector<std::string>{path("note.md")});

  // The second save is the real check: a watch tied to the first file itself would have gone with
  // the replacement.
  batches_->clear();
  ASSERT_TRUE(write_file_atomic(dir_ / "note.md", "three").ok());
  auto second = batches_->wait_for(1);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0], std::vector<std::string>{path("note.md")});
}

// The first entry is the folder wrapped in blanks and quotes with a trailing slash, and it is the
// one whose changes must arrive. A file among the folders, a folder among the files and missing
// paths are skipped without failing the call.
TEST_F(FsWatcherTest, EntriesAreNormalisedAndWrongKindsSkipped) {
  fs::create_directory(dir_ / "folder");
  write_text(dir_ / "file.md", "x");
  watch({"  \"" + path("folder") + "/\"  ", "//", path("missing"), path("file.md")},
        {path("folder"), path("missing.md")});
  write_text(dir_ / "file.md", "changed");  // named in dirs, but it is a file
  write_text(dir_ / "folder/in.md", "x");
  batches_->wait_for(1);
  // The marker goes into "folder", since a marker in the parent would not be seen and settle would
  // run into its time-out.
  auto batches = batches_->settle(dir_ / "folder");
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0], std::vector<std::string>{path("folder/in.md")});
}

TEST_F(FsWatcherTest, EmptyListsStopWatching) {
  watch({dir_.path().string()});
  watch({}, {});
  write_text(dir_ / "a.md", "x");
  // Watching again gives the marker a way in; a change made while nothing was watched stays out.
  watch({dir_.path().string()});
  // Had the empty lists left the first watcher running, it would have gathered a.md and delivered
  // it on being replaced.
  EXPECT_TRUE(batches_->settle(dir_.path()).empty());
}

TEST_F(FsWatcherTest, ReplacingTheWatcherStillDeliversWhatWasGathered) {
  fs::create_directories(dir_ / "a");
  fs::create_directories(dir_ / "b");
  watch({path("a")});
  write_text(dir_ / "a/1.md", "x");  // inside the quiet window: replacing delivers it
  watch({path("b")});
  // This batch does not wait for the quiet period: replacing the watcher closes the old channel,
  // which ends the wait and flushes a/1.md.
  auto flushed = batches_->wait_for(1);
  ASSERT_EQ(flushed.size(), 1u);
  EXPECT_EQ(flushed[0], std::vector<std::string>{path("a/1.md")});

  batches_->clear();
  // Folder a is no longer watched, so only the write to b may show up, although both are made at
  // the same time.
  write_text(dir_ / "a/2.md", "x");
  write_text(dir_ / "b/3.md", "x");
  batches_->wait_for(1);
  auto later = batches_->settle(dir_ / "b");
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(later[0], std::vector<std::string>{path("b/3.md")});
}

// A shell that records events; everything else is unused here.
class EventShell : public Shell {
 public:
  void emit(const std::string& event, const Json& payload) override {
    events.emplace_back(event, payload);
  }
  // Not recorded, so a listener that addressed single windows instead of all of them would leave
  // `events` empty and fail the test.
  void emit_to(const std::string&, const std::string&, const Json&) override {}
  void run_on_main(std::function<void()> task) override { task(); }
  Status create_window(const WindowSpec&) override { return {}; }
  bool window_exists(const std::string&) override { return false; }
  Status show_window(const std::string&) override { return {}; }
  Status hide_window(const std::string&) override { return {}; }
  Status focus_window(const std::string&) override { return {}; }
  Status unminimize_window(const std::string&) override { return {}; }
  Status center_window(const std::string&) override { return {}; }
  Status destroy_window(const std::string&) override { return {}; }
  Result<bool> is_window_visible(const std::string&) override { return false; }
  Result<bool> is_window_focused(const std::string&) override { return false; }
  void set_close_request_handler(std::function<bool(const std::string&)>) override {}
  Status create_tray(TraySpec) override { return {}; }
  bool tray_exists(const std::string&) override { return false; }
  void remove_tray(const std::string&) override {}
  Status register_global_shortcut(const Accelerator&, std::function<void()>) override { return {}; }
  void unregister_global_shortcuts() override {}
  std::optional<std::string> run_dialog(const DialogRequest&) override { return std::nullopt; }
  Status notify(const std::string&, const std::string&) override { return {}; }
  void quit(int) override {}

  // Needs no lock, because the test calls the listener directly on its own thread.
  std::vector<std::pair<std::string, Json>> events;
};

// No watcher takes part here. The payload must be the bare array of paths, in the order of the
// batch, and the reindex callback must get the same list.
TEST(FsChangeAnnouncer, EmitsToEveryWindowThenReindexes) {
  EventShell shell;
  std::vector<std::string> reindexed;
  ChangeListener announce =
      announce_changes(shell, [&](std::vector<std::string> paths) { reindexed = paths; });
  announce({"/a", "/b c"});
  ASSERT_EQ(shell.events.size(), 1u);
  EXPECT_EQ(shell.events[0].first, "quirlo://fs-changed");
  EXPECT_EQ(to_json_text(shell.events[0].second), R"(["/a","/b c"])");
  EXPECT_EQ(reindexed, (std::vector<std::string>{"/a", "/b c"}));
}

TEST(SetWatchedPathsCommand, AnswersNullAndChecksItsArguments) {
  auto batches = std::make_shared<Batches>();
  // One written file is enough for this test, so the default quiet period of 300 ms does.
  auto watcher = std::make_shared<FsWatcher>(batches->listener(batches));
  testing::CommandHarness harness([&](Dispatcher& dispatcher, WorkspaceHooks&) {
    ASSERT_TRUE(register_watcher_commands(dispatcher, watcher).ok());
  });
  TempDir dir;
  testing::Answer answer =
      harness.call("set_watched_paths",
                   Json{{"dirs", Json::array({dir.path().string()})}, {"files", Json::array()}});
  ASSERT_TRUE(answer.ok) << answer.error;
  EXPECT_TRUE(answer.value.is_null());
  write_text(dir / "x.md", "x");
  EXPECT_EQ(batches->wait_for(1).size(), 1u);

  // An absent list is an error that names the argument. Reading it as empty would turn this call
  // into two empty lists, which stop the watching.
  testing::Answer missing = harness.call("set_watched_paths", Json{{"dirs", Json::array()}});
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.error.find("files"), std::string::npos) << missing.error;
}

}  // namespace
}  // namespace quirlo
