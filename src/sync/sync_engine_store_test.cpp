// How a run treats its store: a few page files read at once, the run's budget, and the flush
// that comes before anything is recorded as synced.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <tuple>
#include <type_traits>

#include "support/temp_dir.h"
#include "sync/remote_store.h"
#include "sync/sync_engine_testing.h"
#include "util/stop_request.h"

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
class GatedStore final : public testing::ForwardingStore {
 public:
  enum class Gate { reads, writes };
  GatedStore(MemoryStore& inner, Gate gate, size_t width, size_t total)
      : ForwardingStore(inner), gate_(gate), width_(width), total_(total) {}
  Result<std::optional<std::string>> get(std::string_view key) override {
    // The vault file is read first, outside the gate.
    if (gate_ != Gate::reads || !key.starts_with("pages/")) return inner_.get(key);
    return gated([&] { return inner_.get(key); });
  }
  Status put(std::string_view key, std::string_view value) override {
    if (gate_ != Gate::writes) return inner_.put(key, value);
    return gated([&] { return inner_.put(key, value); });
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

// The program's end stops a run between its page files: nothing is recorded, and the next run
// does it all again.
TEST_F(SyncEngineTest, ARunStoppedByTheProgramsEndRecordsNothing) {
  for (int i = 0; i < 24; ++i) ws.add_page("page " + std::to_string(i));
  int writes = 0;
  store.fault = [&](std::string_view op, std::string_view) -> Status {
    if (op == "put" && ++writes == 3) request_process_stop();
    return {};
  };
  auto stopped = sync_pages(ws.db(), store, {.device = "here", .connections = 1}, hooks);
  clear_process_stop();
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error().message(), "程序正在退出，同步已停止；下次同步会接着进行");
  EXPECT_EQ(writes, 3);
  EXPECT_EQ(*query_single_count(ws.conn(), "SELECT COUNT(*) FROM sync_state"), 0);
  store.fault = nullptr;
  auto again = run();
  ASSERT_TRUE(again.ok()) << again.error().text();
  EXPECT_EQ(*query_single_count(ws.conn(), "SELECT COUNT(*) FROM sync_state"),
            *query_single_count(ws.conn(), "SELECT COUNT(*) FROM pages"));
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

// A run reads, decides and uploads its pages a batch of ids at a time: wherever the batches end,
// it decides as a run that took every page at once, a conflict in a later batch included.
TEST_F(SyncEngineTest, BatchesDecideAsOneRunOverEveryPage) {
  const std::string early = "2024-01-01T00:00:00.000Z", late = "2024-06-01T00:00:00.000Z";
  const std::vector<std::string> ids{"a1", "a2", "a3", "a4", "a5", "b", "c", "d", "e", "f", "y"};
  struct Outcome {
    SyncReport report;
    std::map<std::string, std::pair<std::optional<std::string>, std::string>> pages;
    int64_t page_count = 0;
    size_t files = 0;
  };
  auto run_in_batches = [&](size_t batch) {
    store.files.clear();
    exec("DELETE FROM pages; DELETE FROM sync_state; DELETE FROM sync_tombstones");
    for (const char* id : {"a1", "a2", "a3", "a4", "a5"}) put_local(version(id, early, id));
    put_remote(version("b", early, "b"));
    // Edited on both sides: c here last, y there last.
    for (const auto& [id, mine, theirs] :
         {std::tuple{"c", late, early}, std::tuple{"y", early, late}}) {
      set_base(id, hash(version("base", early, id)));
      put_local(version(std::string("mine ") + id, mine, id));
      put_remote(version(std::string("theirs ") + id, theirs, id));
    }
    const PageSnapshot d = version("d", early, "d"), e = version("e", early, "e"),
                       f = version("f", early, "f");
    put_local(d);  // deleted in the store
    set_base("d", hash(d));
    put_remote_deletion("d");
    set_base("e", hash(e));  // deleted here
    put_remote(e);
    exec("INSERT INTO sync_tombstones VALUES ('e', 'x')");
    put_local(f);  // the same on both sides
    set_base("f", hash(f));
    put_remote(f);

    auto report = sync_pages(ws.db(), store,
                             {.device = "here", .connections = 2, .batch_pages = batch}, hooks);
    EXPECT_TRUE(report.ok()) << report.error().text();
    Outcome outcome{.report = report.ok() ? *report : SyncReport{}};
    outcome.report.finished_at.clear();
    for (const std::string& id : ids) {
      std::optional<PageSnapshot> page = local(id);
      outcome.pages[id] = {
          base(id), page ? page->page.title + (page->page.is_trashed ? " (trash)" : "") : "-"};
    }
    outcome.page_count = *query_single_count(ws.conn(), "SELECT COUNT(*) FROM pages");
    outcome.files = store.files.size();
    return outcome;
  };

  const Outcome whole = run_in_batches(100);
  EXPECT_EQ(whole.report.uploaded, 6u);  // a1-a5, c
  EXPECT_EQ(whole.report.downloaded, 2u);
  EXPECT_EQ(whole.report.deleted_local, 1u);
  EXPECT_EQ(whole.report.deleted_remote, 1u);
  EXPECT_EQ(whole.report.conflict_titles, (std::vector<std::string>{"theirs c", "mine y"}));
  EXPECT_EQ(whole.pages.at("y").second, "theirs y");
  EXPECT_EQ(whole.pages.at("d").second, "d (trash)");
  EXPECT_EQ(whole.pages.at("e").first, "deleted");
  EXPECT_EQ(whole.page_count, 12);  // a1-a5, b, c, d, f, y and the two copies
  for (size_t batch : {1, 2, 3, 7}) {
    SCOPED_TRACE(batch);
    const Outcome batched = run_in_batches(batch);
    EXPECT_EQ(batched.report, whole.report);
    EXPECT_EQ(batched.pages, whole.pages);
    EXPECT_EQ(batched.page_count, whole.page_count);
    EXPECT_EQ(batched.files, whole.files);
  }
}

// A run that fails in a later batch records nothing, though the files of the batches before went
// up; the next run finds those in the store, records their bases and uploads only the rest.
TEST_F(SyncEngineTest, ARunStoppedInALaterBatchIsTakenUpByTheNext) {
  for (int i = 0; i < 10; ++i)
    put_local(version("page", "2024-01-01T00:00:00.000Z", "p" + std::to_string(i)));
  store.fault = [](std::string_view op, std::string_view key) -> Status {
    if (op == "put" && key.starts_with("pages/p7~")) return AppError::io("No space left on device");
    return {};
  };
  const SyncOptions options{.device = "here", .connections = 1, .batch_pages = 3};
  ASSERT_FALSE(sync_pages(ws.db(), store, options, hooks).ok());
  EXPECT_EQ(*query_single_count(ws.conn(), "SELECT COUNT(*) FROM sync_state"), 0);
  const size_t went_up = store.list("pages/")->size();
  EXPECT_EQ(went_up, 7u);  // p0-p6: the batches before p7's and p6 before it in its own

  store.fault = nullptr;
  auto next = sync_pages(ws.db(), store, options, hooks);
  ASSERT_TRUE(next.ok()) << next.error().text();
  EXPECT_EQ(next->uploaded, 3u);
  EXPECT_EQ(store.list("pages/")->size(), 10u);
  for (int i = 0; i < 10; ++i) {
    const std::string id = "p" + std::to_string(i);
    EXPECT_EQ(base(id), hash(*local(id))) << id;
  }
}

// A folder store that stops for good at the flush, where its run is killed.
class StopsAtFlush final : public testing::ForwardingStore {
 public:
  StopsAtFlush(RemoteStore& store, int reached) : ForwardingStore(store), reached_(reached) {}
  Status flush() override {
    (void)::write(reached_, "f", 1);
    while (true) ::pause();
  }

 private:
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
