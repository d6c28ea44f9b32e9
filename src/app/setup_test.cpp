#include "app/setup.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <future>
#include <map>

#include "app/app_hooks.h"
#include "app/launch_backup.h"
#include "app/launch_gate.h"
#include "app/pending_open_files.h"
#include "app/quick_capture.h"
#include "db/backups.h"
#include "db/workspace_lock.h"
#include "kb/engine.h"
#include "support/eventually.h"
#include "support/fake_shell.h"
#include "support/temp_dir.h"
#include "support/workspace.h"

namespace quirlo {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;
using Calls = std::vector<std::string>;

// One start of the application over a fake shell; its state objects go with it.
// The workspace lock goes with the workspace, which start-up jobs on the pool may still hold a
// moment after their launch has ended: a launch waits for its release, as a process's end would.
struct LockReleased {
  fs::path data_dir;
  ~LockReleased() {
    if (!data_dir.empty())
      testing::eventually([&] { return WorkspaceLock::acquire(data_dir).ok(); });
  }
};

struct Launch {
  explicit Launch(BlockingPool& pool) : app{shell, states, pool} {
    states.manage(std::make_shared<QuickState>());
  }
  // As the interface's first page list would: the start-up work it holds back runs now rather
  // than after the longest wait.
  ~Launch() {
    if (LaunchGate* gate = states.find<LaunchGate>()) gate->open();
  }
  Status run(const fs::path& base, std::vector<std::string> files = {},
             std::optional<IpcListener> listener = std::nullopt) {
    WorkspaceHooks hooks;
    SetupInput input{base, {}, std::move(files), std::move(listener)};
    input.quick_capture_later = quick_capture_later;
    input.chosen_data_dir = chosen_data_dir;
    Status status = setup_app(app, hooks, input);
    problem = input.problem;
    if (status.ok()) released.data_dir = lock_db(db()).value()->config.active_data_dir;
    return status;
  }
  Database& db() { return *states.find<Database>(); }
  std::optional<WorkspaceProblem> problem;

  LockReleased released;  // before the states: it waits once they are gone
  testing::FakeShell shell;
  StateRegistry states;
  AppContext app;
  bool quick_capture_later = false;
  std::optional<std::string> chosen_data_dir;
};

class SetupTest : public ::testing::Test {
 protected:
  fs::path data_dir() const { return base_ / "Quirlo-data"; }

  testing::TempDir dir_;
  fs::path base_ = dir_ / "base";
  BlockingPool pool_;
};

TEST_F(SetupTest, OpensTheWorkspaceAndRegistersTheStateObjects) {
  Launch launch(pool_);
  ::testing::internal::CaptureStderr();
  Status status = launch.run(base_, {"/launch.md"});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(status.ok()) << status.error().text();

  EXPECT_TRUE(fs::is_regular_file(base_ / "quirlo-config.json"));
  EXPECT_TRUE(fs::is_regular_file(data_dir() / "quirlo.db"));
  EXPECT_TRUE(fs::is_directory(data_dir() / "assets"));
  EXPECT_TRUE(fs::is_directory(data_dir() / "pages"));
  launch.states.find<LaunchBackup>()->wait();
  EXPECT_EQ(list_backup_files(data_dir() / "backups").size(), 1u);
  {
    DbGuard guard = lock_db(launch.db()).value();
    EXPECT_EQ(guard->base_dir, base_);
    EXPECT_EQ(guard->config_path, base_ / "quirlo-config.json");
    EXPECT_EQ(guard->config.active_data_dir, data_dir().string());
    EXPECT_TRUE(guard->base_writable);
  }
  EXPECT_EQ(read_setting(launch.db(), "theme").value(), "light");
  ASSERT_NE(launch.states.find<PendingOpenFiles>(), nullptr);
  EXPECT_EQ(launch.states.find<PendingOpenFiles>()->take(), Calls{"/launch.md"});
  ASSERT_NE(launch.states.find<KbEngine>(), nullptr);
  EXPECT_FALSE(launch.states.find<KbEngine>()->enabled);

  EXPECT_EQ(launch.shell.calls(),
            (Calls{"unregister_shortcuts", "shortcut control+alt+n", "tray main-tray"}));
  EXPECT_TRUE(launch.states.find<QuickState>()->shortcut_active);
  EXPECT_TRUE(launch.states.find<QuickState>()->tray_available);
}

// The desktop start makes them once its first page shows, from the settings stored by then.
TEST_F(SetupTest, TheDesktopStartLeavesShortcutAndTrayForLater) {
  Launch launch(pool_);
  launch.quick_capture_later = true;
  ASSERT_TRUE(launch.run(base_).ok());
  EXPECT_TRUE(launch.shell.calls().empty());
  EXPECT_FALSE(launch.states.find<QuickState>()->shortcut_active);
  EXPECT_FALSE(launch.states.find<QuickState>()->tray_available);

  ASSERT_TRUE(write_setting(launch.db(), "quickCapture.shortcut", "Alt+K").ok());
  ::testing::internal::CaptureStderr();
  start_quick_capture(launch.app);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(launch.shell.calls(),
            (Calls{"unregister_shortcuts", "shortcut alt+k", "tray main-tray"}));
  EXPECT_TRUE(launch.states.find<QuickState>()->shortcut_active);
  EXPECT_TRUE(launch.states.find<QuickState>()->tray_available);
}

TEST_F(SetupTest, ASecondStartOnTheSameWorkspaceIsRefused) {
  auto first = std::make_unique<Launch>(pool_);
  ASSERT_TRUE(first->run(base_).ok());

  Launch second(pool_);
  Status refused = second.run(base_);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), "another Quirlo is already using " + data_dir().string());
  EXPECT_EQ(second.states.find<Database>(), nullptr);
  EXPECT_TRUE(second.shell.calls().empty());

  first.reset();
  Launch third(pool_);
  Status again = third.run(base_);
  EXPECT_TRUE(again.ok()) << again.error().text();
}

// What a killed earlier run left goes at the next start: a backup cut short (which must not pass
// for the recent launch backup either), a restore copy, a migration copy, a configuration write.
TEST_F(SetupTest, AStartRemovesTheLeftoversOfAKilledRun) {
  const std::vector<fs::path> leftovers = {
      base_ / "quirlo-config.json.quirlo-tmp-0123456789ab",
      data_dir() / "quirlo.db.quirlo-tmp",
      data_dir() / ".vorpen-migrate-0123456789abcdef0123456789abcdef.db",
      data_dir() / "backups" / "backup-20991231-235959.db.quirlo-tmp-abcdef012345",
  };
  for (const fs::path& file : leftovers) {
    testing::write_text(file, "x");
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(1));
  }
  Launch launch(pool_);
  ASSERT_TRUE(launch.run(base_).ok());
  for (const fs::path& file : leftovers) EXPECT_FALSE(fs::exists(file)) << file;
  launch.states.find<LaunchBackup>()->wait();
  EXPECT_EQ(list_backup_files(data_dir() / "backups").size(), 1u);
}

TEST_F(SetupTest, ShortcutAndTrayProblemsAreReportedAndStartUpGoesOn) {
  const std::string unreadable = "[Quirlo] 快捷键「Ctrl+Nope」无法识别：unknown key \"Nope\"\n";
  struct Case {
    const char* tray_setting;
    std::optional<std::string> tray_error;
    std::string errors;
    Calls calls;
  };
  const Case cases[] = {
      {"true", std::nullopt, unreadable, {"unregister_shortcuts", "tray main-tray"}},
      {"false", std::nullopt, unreadable, {"unregister_shortcuts"}},
      {"True",
       std::string(kNoTraySupport),
       unreadable + "[Quirlo] 当前桌面环境不支持托盘图标\n",
       {"unregister_shortcuts", "tray main-tray"}},
  };
  for (const Case& c : cases) {
    testing::TempDir dir;
    {
      Launch earlier(pool_);
      ASSERT_TRUE(earlier.run(dir.path()).ok());
      ASSERT_TRUE(write_setting(earlier.db(), "quickCapture.shortcut", "Ctrl+Nope").ok());
      ASSERT_TRUE(write_setting(earlier.db(), "quickCapture.tray", c.tray_setting).ok());
    }
    Launch launch(pool_);
    launch.shell.tray_error = c.tray_error;
    ::testing::internal::CaptureStderr();
    Status status = launch.run(dir.path());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.errors);
    ASSERT_TRUE(status.ok()) << status.error().text();
    EXPECT_EQ(launch.shell.calls(), c.calls);
    EXPECT_FALSE(launch.states.find<QuickState>()->shortcut_active);
    EXPECT_FALSE(launch.states.find<QuickState>()->tray_available && c.tray_error);
  }
}

TEST_F(SetupTest, FailuresEndSetUpWithTheirTexts) {
  struct Case {
    std::function<void(const fs::path& base)> block;
    std::string prefix;
  };
  const Case cases[] = {
      {[](const fs::path& base) { testing::write_text(base, "a file, not a folder"); },
       "Failed to initialize portable SQLite database: IO error: "},
      {[](const fs::path& base) { testing::write_text(base / "Quirlo-data", "not a folder"); },
       "Failed to initialize portable SQLite database: IO error: "},
      {[](const fs::path& base) { fs::create_directories(base / "Quirlo-data" / "quirlo.db"); },
       "Failed to initialize portable SQLite database: SQLite error: "},
      {[](const fs::path& base) {
         testing::write_text(base / "Quirlo-data" / "quirlo.db", "text");
       },
       "Failed to initialize portable SQLite database: SQLite error: "},
  };
  for (const Case& c : cases) {
    testing::TempDir dir;
    const fs::path base = dir / "base";
    c.block(base);
    fs::path socket = dir / "quirlo-ipc-test.sock";
    InstanceClaim claim = claim_single_instance(socket, {});
    ASSERT_TRUE(claim.listener.has_value());

    Launch launch(pool_);
    Status status = launch.run(base, {}, std::move(claim.listener));
    ASSERT_FALSE(status.ok());
    EXPECT_TRUE(status.error().text().starts_with(c.prefix)) << status.error().text();
    EXPECT_FALSE(fs::exists(socket)) << "the listener goes with the failed set-up";
    EXPECT_EQ(launch.states.find<Database>(), nullptr);
  }
}

// A start with nothing to change leaves the configuration file as it is: on a full disk it could
// not be written again.
TEST_F(SetupTest, AnUnchangedConfigurationIsNotWrittenAgain) {
  { ASSERT_TRUE(Launch(pool_).run(base_).ok()); }
  const fs::path config = base_ / "quirlo-config.json";
  const std::string text = testing::read_text(config);
  struct stat before {};
  ASSERT_EQ(::stat(config.c_str(), &before), 0);
  Launch again(pool_);
  ASSERT_TRUE(again.run(base_).ok());
  struct stat after {};
  ASSERT_EQ(::stat(config.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(testing::read_text(config), text);
}

// A workspace made by a start with one page and a backup, its file then closed.
void make_workspace_with_backup(BlockingPool& pool, const fs::path& base) {
  {
    Launch launch(pool);
    ASSERT_TRUE(launch.run(base).ok());
    // The launch's own backup (without the page) ends first, so the one below is the newest.
    launch.states.find<LaunchBackup>()->wait();
    ASSERT_TRUE(lock_db(launch.db())
                    .value()
                    ->conn
                    .exec("INSERT INTO pages (id, title, icon, created_at, updated_at) "
                          "VALUES ('kept', 'Kept', '', '2024-01-01', '2024-01-01')")
                    .ok());
    ASSERT_TRUE(
        create_backup_file(lock_db(launch.db()).value()->conn, base / "Quirlo-data" / "backups", 10)
            .ok());
  }
  // The last connection, closed by the jobs the start left, folds its log into the file.
  ASSERT_TRUE(
      testing::eventually([&] { return !fs::exists(base / "Quirlo-data" / "quirlo.db-wal"); }));
}

void overwrite(const fs::path& file, uintmax_t at, const std::string& bytes) {
  std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
  out.seekp(static_cast<std::streamoff>(at));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::map<std::string, std::string> folder_texts(const fs::path& folder) {
  std::map<std::string, std::string> texts;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file())
      texts[entry.path().lexically_relative(folder).string()] = testing::read_text(entry.path());
  }
  return texts;
}

// A workspace file damaged, cut short, emptied or gone where a workspace was: the start tells
// which file and what is wrong, and opens, seeds, mirrors and backs up nothing.
TEST_F(SetupTest, AWorkspaceThatCannotBeOpenedIsToldAndLeftAsItIs) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& data)> harm;
    std::string kind;
  };
  const Case cases[] = {
      {"bad header",
       [](const fs::path& data) { overwrite(data / "quirlo.db", 0, std::string(100, 'x')); },
       "damaged"},
      {"cut short",
       [](const fs::path& data) {
         fs::resize_file(data / "quirlo.db", fs::file_size(data / "quirlo.db") / 2);
       },
       "damaged"},
      {"emptied", [](const fs::path& data) { fs::resize_file(data / "quirlo.db", 0); }, "emptied"},
      {"missing beside its mirror",
       [](const fs::path& data) {
         fs::remove(data / "quirlo.db");
         fs::remove_all(data / "backups");
         fs::create_directories(data / "backups");
         testing::write_text(data / "pages" / "Kept.md", "# Kept");
       },
       "emptied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const fs::path base = dir / "base";
    const fs::path data = base / "Quirlo-data";
    make_workspace_with_backup(pool_, base);
    c.harm(data);
    const auto before = folder_texts(data);

    Launch launch(pool_);
    Status status = launch.run(base);
    ASSERT_FALSE(status.ok());
    EXPECT_TRUE(
        status.error().text().starts_with("Failed to initialize portable SQLite database: "))
        << status.error().text();
    ASSERT_TRUE(launch.problem.has_value());
    EXPECT_EQ(launch.problem->kind, c.kind) << launch.problem->detail;
    EXPECT_EQ(launch.problem->file, (data / "quirlo.db").string());
    EXPECT_EQ(launch.problem->data_dir, data.string());
    EXPECT_EQ(launch.states.find<Database>(), nullptr);
    auto after = folder_texts(data);
    after.erase(".quirlo.lock");
    auto expected = before;
    expected.erase(".quirlo.lock");
    EXPECT_EQ(after, expected);
  }
}

// The ways on: the newest backup that passes its check takes the damaged file's place (which is
// kept beside it), or the configuration names another data folder; the next set-up opens it.
TEST_F(SetupTest, AProblemIsLeftByTheNewestSoundBackupOrAnotherFolder) {
  make_workspace_with_backup(pool_, base_);
  testing::write_text(data_dir() / "backups" / "backup-29991231-235959.db", "not a backup");
  overwrite(data_dir() / "quirlo.db", 0, std::string(100, 'x'));
  const std::string damaged = testing::read_text(data_dir() / "quirlo.db");
  {
    Launch launch(pool_);
    ASSERT_FALSE(launch.run(base_).ok());
    ASSERT_TRUE(launch.problem.has_value());
    std::optional<BackupEntry> offered = newest_sound_backup(launch.problem->data_dir);
    ASSERT_TRUE(offered.has_value());
    EXPECT_NE(offered->name, "backup-29991231-235959.db");
    // A page file the mirror wrote after the backup: the launch's mirror run would write over it.
    testing::write_text(data_dir() / "pages" / "Later.md", "# Later\n");
    Result<RestoreNotice> restored = restore_newest_backup(*launch.problem);
    ASSERT_TRUE(restored.ok()) << restored.error().text();
    EXPECT_EQ(restored->backup.path, offered->path);
    EXPECT_EQ(restored->kept_kind, "damaged");
    EXPECT_EQ(testing::read_text(restored->kept), damaged);
    EXPECT_EQ(restored->newer_file_count, 1u);
    EXPECT_EQ(testing::read_text(restored->newer_files / "Later.md"), "# Later\n");
    ASSERT_TRUE(launch.run(base_).ok());
    EXPECT_EQ(query_single_count(lock_db(launch.db()).value()->conn,
                                 "SELECT COUNT(*) FROM pages WHERE id = 'kept'")
                  .value(),
              1);
  }
  std::vector<std::string> kept;
  for (const auto& entry : fs::directory_iterator(data_dir())) {
    if (entry.path().filename().string().starts_with("quirlo-damaged-")) {
      kept.push_back(entry.path().filename().string());
      EXPECT_EQ(testing::read_text(entry.path()), damaged);
    }
  }
  EXPECT_EQ(kept.size(), 1u);

  ASSERT_TRUE(testing::eventually([&] { return !fs::exists(data_dir() / "quirlo.db-wal"); }));
  overwrite(data_dir() / "quirlo.db", 0, std::string(100, 'x'));
  Launch launch(pool_);
  ASSERT_FALSE(launch.run(base_).ok());
  ASSERT_TRUE(launch.problem.has_value());
  EXPECT_FALSE(other_data_folder("relative/folder").ok());
  const std::string config_before = testing::read_text(base_ / "quirlo-config.json");
  // A chosen folder whose workspace cannot be opened either is told, and the configuration
  // still names the folder it had.
  const fs::path unusable = dir_ / "unusable";
  fs::create_directories(unusable / "quirlo.db");
  launch.chosen_data_dir = other_data_folder(unusable.string()).value();
  ASSERT_FALSE(launch.run(base_).ok());
  ASSERT_TRUE(launch.problem.has_value());
  EXPECT_EQ(launch.problem->data_dir, unusable.string());
  EXPECT_EQ(testing::read_text(base_ / "quirlo-config.json"), config_before);

  const fs::path other = dir_ / "other";
  launch.chosen_data_dir = other_data_folder(other.string()).value();
  ASSERT_TRUE(launch.run(base_).ok()) << launch.problem->detail;
  EXPECT_EQ(lock_db(launch.db()).value()->config.active_data_dir, other.string());
  EXPECT_TRUE(fs::is_regular_file(other / "quirlo.db"));
  EXPECT_NE(testing::read_text(base_ / "quirlo-config.json").find(other.string()),
            std::string::npos);
}

TEST_F(SetupTest, LaunchBackupHoldsTheWorkspaceAsItWasAtLaunch) {
  Launch launch(pool_);
  ASSERT_TRUE(launch.run(base_).ok());
  // Written while the backup may still be copying: it must not reach the backup.
  ASSERT_TRUE(lock_db(launch.db())
                  .value()
                  ->conn.exec("INSERT INTO app_settings (key, value) VALUES ('after', 'launch')")
                  .ok());
  launch.states.find<LaunchBackup>()->wait();
  std::vector<BackupEntry> backups = list_backup_files(data_dir() / "backups");
  ASSERT_EQ(backups.size(), 1u);
  Connection copy = open_database_file(backups.front().path).value();
  EXPECT_EQ(
      query_single_count(copy, "SELECT COUNT(*) FROM app_settings WHERE key = 'after'").value(), 0);
  EXPECT_EQ(query_single_count(copy, "SELECT COUNT(*) FROM pages").value(), 1);
}

TEST(LaunchBackupTest, BacksUpWhenTheNewestIsTenMinutesOldElsePrunes) {
  struct Case {
    bool auto_backup;
    int existing;                            // backups already there, all just made
    std::optional<milliseconds> newest_age;  // how long before "now" the newest was made
    size_t expected;
  };
  const Case cases[] = {
      {true, 0, std::nullopt, 1},   {true, 3, milliseconds(599'999), 2},
      {true, 1, seconds(600), 2},   {true, 3, seconds(600), 2},
      {true, 1, seconds(-30), 1},   {false, 0, std::nullopt, 0},
      {false, 3, seconds(3600), 3},
  };
  for (const Case& c : cases) {
    testing::TestWorkspace workspace;
    StorageConfig config = default_storage_config();
    config.active_data_dir = workspace.data_dir().string();
    config.auto_backup_on_launch = c.auto_backup;
    config.max_backups = 2;
    const fs::path folder = workspace.data_dir() / "backups";
    for (int i = 0; i < c.existing; ++i) {
      testing::write_text(folder / ("backup-2000010" + std::to_string(i + 1) + "-000000.db"), "x");
    }
    SystemTime now = system_now();
    if (c.newest_age) now = list_backup_files(folder).front().time + *c.newest_age;

    take_launch_backup(workspace.conn(), config, now);
    EXPECT_EQ(list_backup_files(folder).size(), c.expected)
        << c.existing << " existing, " << (c.newest_age ? c.newest_age->count() : -1) << " ms";
  }
}

TEST(AppDataDirTest, FollowsTheDataHomeVariables) {
  struct Case {
    std::map<std::string, std::string> environment;
    const char* expected;
  };
  const Case cases[] = {
      {{{"XDG_DATA_HOME", "/data"}, {"HOME", "/home/u"}}, "/data/com.orvik.vorpendesktop"},
      {{{"XDG_DATA_HOME", "relative"}, {"HOME", "/home/u"}},
       "/home/u/.local/share/com.orvik.vorpendesktop"},
      {{{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}},
       "/home/u/.local/share/com.orvik.vorpendesktop"},
  };
  for (const Case& c : cases) {
    auto lookup = [&c](const char* name) -> const char* {
      auto it = c.environment.find(name);
      return it == c.environment.end() ? nullptr : it->second.c_str();
    };
    EXPECT_EQ(resolve_app_data_dir(lookup).value(), fs::path(c.expected));
  }
}

TEST(AppHooksTest, ReopeningPointsTheIndexBesideTheWorkspace) {
  testing::TestWorkspace workspace;
  StateRegistry states;
  BlockingPool pool;
  AppHooks hooks(states, pool);
  hooks.close_kb_connection();  // nothing registered yet: nothing to do
  states.manage(workspace.shared_db());
  auto kb = std::make_shared<KbEngine>();
  lock_kb(*kb).value()->conn.emplace(open_database_file(workspace.root() / "old_index.db").value());
  states.manage(kb);

  hooks.close_kb_connection();
  EXPECT_FALSE(lock_kb(*kb).value()->conn.has_value());

  std::string data_dir = lock_db(workspace.db()).value()->config.active_data_dir;
  lock_kb(*kb).value()->conn.emplace(open_database_file(workspace.root() / "old_index.db").value());
  hooks.spawn_kb_reopen();
  testing::eventually([&] { return lock_kb(*kb).value()->db_path.has_value(); });
  KbGuard guard = lock_kb(*kb).value();
  EXPECT_EQ(guard->db_path, fs::path(data_dir) / "kb_index.db");
  EXPECT_FALSE(guard->conn.has_value());
}

TEST(AppHooksTest, KnowledgeBaseJobsRunOnlyWhileItIsOn) {
  testing::TestWorkspace workspace;
  StateRegistry states;
  auto kb = std::make_shared<KbEngine>();
  states.manage(workspace.shared_db());
  states.manage(kb);
  const fs::path index = workspace.data_dir() / "kb_index.db";
  std::string page = workspace.add_page("Hooked");
  {
    BlockingPool pool;
    AppHooks hooks(states, pool);
    hooks.spawn_kb_index_page(page);
    hooks.spawn_kb_sync_job();
    hooks.spawn_kb_reindex_paths({"/tmp/x.md"});
  }  // the pool has run whatever was queued
  EXPECT_FALSE(fs::exists(index));

  ASSERT_TRUE(write_setting(workspace.db(), "kb_enabled", "true").ok());
  kb->enabled = true;
  {
    BlockingPool pool;
    AppHooks hooks(states, pool);
    hooks.spawn_kb_index_page(page);
  }
  KbGuard guard = lock_kb(*kb).value();
  ASSERT_TRUE(guard->conn.has_value());
  EXPECT_EQ(query_single_count(*guard->conn, "SELECT COUNT(*) FROM kb_sources").value(), 1);
}

// A record save's mirror waits a moment, then a pool job writes it; a save of a second page
// meanwhile writes neither file itself but has the job write both without the delay; before the
// process ends the waiting one is written at once.
TEST(AppHooksTest, DelayedMirrorIsWrittenByItsJobOrWhenFinishing) {
  testing::TestWorkspace workspace;
  testing::TempDir mirror;
  StateRegistry states;
  states.manage(workspace.shared_db());
  const std::string page = workspace.add_page("Delayed");
  const std::string second = workspace.add_page("Second");
  {
    DbGuard guard = lock_db(workspace.db()).value();
    guard->config.markdown_sync_dir = mirror.path().string();
    guard->config.auto_sync_markdown = true;
  }
  const fs::path file = mirror / "Delayed.md";
  const fs::path second_file = mirror / "Second.md";
  auto save = [&](AppHooks& hooks, const std::string& id) {
    hooks.mirror_page_to_markdown_soon(*lock_db(workspace.db()).value(), id);
  };
  // The pool's one thread is held until the saves are in, so the saves themselves are seen to
  // leave the files to the job, however slowly a busy machine runs the test.
  std::promise<void> hold;
  BlockingPool pool(1);
  pool.spawn([held = hold.get_future().share()] { held.wait(); });
  AppHooks hooks(states, pool);
  save(hooks, page);
  save(hooks, second);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(fs::exists(second_file));
  hold.set_value();
  EXPECT_TRUE(testing::eventually([&] { return fs::exists(file) && fs::exists(second_file); }));

  fs::remove(file);
  save(hooks, page);
  hooks.finish_pending_mirror();
  EXPECT_TRUE(fs::exists(file));
}

}  // namespace
}  // namespace quirlo
