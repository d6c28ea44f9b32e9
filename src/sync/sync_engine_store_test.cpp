// How a run treats its store: a few page files read at once, the run's budget, and the flush
// that comes before anything is recorded as synced.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <type_traits>

#include "support/temp_dir.h"
#include "sync/remote_store.h"
#include "sync/sync_engine_testing.h"

namespace quirlo {
namespace {

using testing::MemoryStore;
using testing::SyncEngineTest;
using testing::TempDir;
using testing::TestWorkspace;
using testing::version;

// Passes page file reads (or writes) on to the memory store after holding each until `width` are
// under way at once or all `total` were asked for (a generous guard against a hang), and records
// the most under way at once.
class GatedStore final : public RemoteStore {
 public:
  enum class Gate { reads, writes };
  GatedStore(MemoryStore& inner, Gate gate, size_t width, size_t total)
      : inner_(inner), gate_(gate), width_(width), total_(total) {}
  Result<std::vector<std::string>> list(std::string_view prefix) override {
    return inner_.list(prefix);
  }
  Result<std::optional<std::string>> get(std::string_view key) override {
    // The vault file is read first, outside the gate.
    if (gate_ != Gate::reads || !key.starts_with("pages/")) return inner_.get(key);
    return gated([&] { return inner_.get(key); });
  }
  Status put(std::string_view key, std::string_view value) override {
    if (gate_ != Gate::writes) return inner_.put(key, value);
    return gated([&] { return inner_.put(key, value); });
  }
  Status remove(std::string_view key) override { return inner_.remove(key); }
  Result<bool> create(std::string_view key, std::string_view value) override {
    return inner_.create(key, value);
  }
  size_t most() {
    std::lock_guard lock(mutex_);
    return most_;
  }

 private:
  template <typename Call>
  std::invoke_result_t<Call> gated(Call call) {
    {
      std::unique_lock lock(mutex_);
      most_ = std::max(most_, ++under_way_);
      ++asked_;
      changed_.notify_all();
      changed_.wait_for(lock, std::chrono::seconds(10),
                        [&] { return under_way_ >= width_ || asked_ >= total_; });
    }
    auto answer = call();
    std::lock_guard lock(mutex_);
    --under_way_;
    return answer;
  }

  MemoryStore& inner_;
  const Gate gate_;
  const size_t width_, total_;
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t under_way_ = 0, most_ = 0, asked_ = 0;
};

TEST_F(SyncEngineTest, ReadsAFewFilesAtOnceAndNeverMore) {
  for (int i = 0; i < 24; ++i)
    put_remote(version("remote " + std::to_string(i), "2024-01-01T00:00:00.000Z",
                       "r" + std::to_string(i)));
  GatedStore gated(store, GatedStore::Gate::reads, 4, 24);
  auto report = sync_pages(ws.db(), gated, {.device = "here", .connections = 4}, hooks);
  ASSERT_TRUE(report.ok()) << report.error().text();
  EXPECT_EQ(report->downloaded, 24u);
  EXPECT_EQ(gated.most(), 4u);
}

TEST_F(SyncEngineTest, WritesAFewFilesAtOnceAndNeverMore) {
  for (int i = 0; i < 24; ++i) ws.add_page("page " + std::to_string(i));
  const size_t pages =
      static_cast<size_t>(*query_single_count(ws.conn(), "SELECT COUNT(*) FROM pages"));
  GatedStore gated(store, GatedStore::Gate::writes, 4, pages);
  auto report = sync_pages(ws.db(), gated, {.device = "here", .connections = 4}, hooks);
  ASSERT_TRUE(report.ok()) << report.error().text();
  EXPECT_EQ(report->uploaded, pages);
  EXPECT_EQ(gated.most(), 4u);
  EXPECT_EQ(*query_single_count(ws.conn(), "SELECT COUNT(*) FROM sync_state"),
            static_cast<int64_t>(pages));
}

// One page file that cannot be written fails the whole run, whichever thread wrote it.
TEST_F(SyncEngineTest, AFailedWriteRecordsNothing) {
  for (int i = 0; i < 24; ++i) ws.add_page("page " + std::to_string(i));
  int writes = 0;
  store.fault = [&](std::string_view op, std::string_view) -> Status {
    if (op == "put" && ++writes == 7) return AppError::io("No space left on device");
    return {};
  };
  auto report = sync_pages(ws.db(), store, {.device = "here", .connections = 4}, hooks);
  ASSERT_FALSE(report.ok());
  EXPECT_EQ(report.error().message(), "No space left on device");
  EXPECT_EQ(*query_single_count(ws.conn(), "SELECT COUNT(*) FROM sync_state"), 0);
}

TEST_F(SyncEngineTest, ARunStopsAtItsBudgetWithAClearMessage) {
  put_local(v1);
  for (int i = 0; i < 4; ++i)
    put_remote(version("remote", "2024-01-01T00:00:00.000Z", "r" + std::to_string(i)));
  auto too_many = sync_pages(ws.db(), store, {.device = "here", .max_listed_files = 3}, hooks);
  ASSERT_FALSE(too_many.ok());
  EXPECT_EQ(too_many.error().message(),
            "远端有 4 个页面文件，超过一次同步的上限 3 个；请检查同步位置是否选对");
  auto late =
      sync_pages(ws.db(), store, {.device = "here", .time_budget = std::chrono::seconds(0)}, hooks);
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().message(), "同步超时：一次同步最多 0 秒，已停止；下次同步会接着进行");
  EXPECT_FALSE(local("r0"));
  EXPECT_EQ(*query_single_count(ws.conn(), "SELECT COUNT(*) FROM sync_state"), 0);
  // Within its budget the same run goes through.
  ASSERT_TRUE(run().ok());
  EXPECT_TRUE(local("r3"));
}

TEST_F(SyncEngineTest, AFailedFlushRecordsNothing) {
  put_local(v1);
  store.fault = [](std::string_view op, std::string_view) -> Status {
    if (op == "flush") return AppError::io("No space left on device");
    return {};
  };
  ASSERT_FALSE(run().ok());
  EXPECT_EQ(*query_single_count(ws.conn(), "SELECT COUNT(*) FROM sync_state"), 0);
}

// A folder store that stops for good at the flush, where its run is killed.
class StopsAtFlush final : public RemoteStore {
 public:
  StopsAtFlush(RemoteStore& store, int reached) : store_(store), reached_(reached) {}
  Result<std::vector<std::string>> list(std::string_view prefix) override {
    return store_.list(prefix);
  }
  Result<std::optional<std::string>> get(std::string_view key) override { return store_.get(key); }
  Status put(std::string_view key, std::string_view value) override {
    return store_.put(key, value);
  }
  Status remove(std::string_view key) override { return store_.remove(key); }
  Result<bool> create(std::string_view key, std::string_view value) override {
    return store_.create(key, value);
  }
  Status flush() override {
    (void)::write(reached_, "f", 1);
    while (true) ::pause();
  }

 private:
  RemoteStore& store_;
  int reached_;
};

// A run killed after writing its files and before flushing them: the workspace file records no
// page as synced, no page file shows under its name, and the next run uploads every page.
TEST(FolderSync, ARunKilledBeforeTheFlushRecordsNothing) {
  TestWorkspace ws;
  for (int i = 0; i < 20; ++i) ws.add_page("page " + std::to_string(i));
  TempDir cloud;
  int reached[2];
  ASSERT_EQ(::pipe(reached), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Database db{DbInner{.conn = open_database_file(ws.data_dir() / kDatabaseFileName).value()}};
    auto folder = std::move(open_local_folder_store(cloud.path().string())).value();
    StopsAtFlush store(*folder, reached[1]);
    WorkspaceHooks hooks;
    (void)sync_pages(db, store, {.device = "killed"}, hooks);
    ::_exit(1);
  }
  char signal = 0;
  ASSERT_EQ(::read(reached[0], &signal, 1), 1);
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(reached[0]);
  ::close(reached[1]);

  EXPECT_EQ(*query_single_count(ws.conn(), "SELECT COUNT(*) FROM sync_state"), 0);
  auto store = std::move(open_local_folder_store(cloud.path().string())).value();
  EXPECT_TRUE(store->list("pages/")->empty());

  WorkspaceHooks hooks;
  SyncReport report = sync_pages(ws.db(), *store, {.device = "again"}, hooks).value();
  EXPECT_EQ(report.uploaded, 20u);
  EXPECT_EQ(store->list("pages/")->size(), 20u);
  EXPECT_EQ(*query_single_count(ws.conn(), "SELECT COUNT(*) FROM sync_state"), 20);
}

}  // namespace
}  // namespace quirlo
