/*
 * Picks the base and data folders, locks the workspace, opens its database and hands the shared
 * state to the rest of the application. Order matters: the lock comes before leftovers are
 * removed, and the checks for an emptied or truncated file come before the workspace connection is
 * opened. Until the Database object is built, a failure returns with nothing registered in
 * app.states; after that, problems no longer end the start. Slow jobs go to the pool and wait
 * there on a shared gate.
 */
#include "app/setup.h"

#include "app/updates/updates.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>

#include "app/launch_backup.h"
#include "app/launch_gate.h"
#include "app/pending_open_files.h"
#include "app/quick_capture.h"
#include "commands/page_tree.h"
#include "db/backups.h"
#include "db/credential_settings.h"
#include "db/database.h"
#include "db/leftovers.h"
#include "db/pages_being_written.h"
#include "db/search_index.h"
#include "db/workspace_lock.h"
#include "kb/kb.h"
#include "secrets/keyring_store.h"
#include "util/paths.h"
#include "util/start_trace.h"

namespace quirlo {
namespace fs = std::filesystem;

namespace {

constexpr const char* kAppIdentifier = "com.orvik.vorpendesktop";
constexpr auto kLaunchBackupInterval = std::chrono::seconds(600);

// Adds the prefix to the text shown when set-up ends; the refusal by the workspace lock is
// returned without it.
AppError storage_failure(const AppError& error) {
  return AppError::plain("Failed to initialize portable SQLite database: " + error.text());
}

// A given base folder plays both parts that choose_base_dir weighs: the program's folder and the
// per-user fallback. So it is used whatever it is, and only created when missing.
Result<BaseDirChoice> choose_given_base_dir(const fs::path& base_dir) {
  return choose_base_dir(base_dir / "quirlo", base_dir);
}

void report_startup_problem(const Status& status) {
  if (!status.ok()) std::fprintf(stderr, "[Quirlo] %s\n", status.error().text().c_str());
}

}  // namespace

// Relative or empty values count as unset. With XDG_DATA_HOME "relative" and HOME "/home/u" the
// result is /home/u/.local/share/com.orvik.vorpendesktop. When HOME is no use either, the account
// database is asked for the effective user's folder.
Result<fs::path> resolve_app_data_dir(const EnvironmentLookup& environment) {
  const char* data_home = environment("XDG_DATA_HOME");
  if (data_home != nullptr && data_home[0] == '/') return fs::path(data_home) / kAppIdentifier;
  const char* home = environment("HOME");
  if (home == nullptr || home[0] != '/') {
    // The entry lives in static storage that a later getpwuid call may overwrite, so home must be
    // copied into a path before then, as the return below does.
    const passwd* user = ::getpwuid(::geteuid());
    home = user != nullptr ? user->pw_dir : nullptr;
  }
  // Tested again because the account entry may be missing or hold a relative folder too.
  if (home == nullptr || home[0] != '/') {
    return AppError::plain("the home folder is unknown (HOME is not set)");
  }
  return fs::path(home) / ".local" / "share" / kAppIdentifier;
}

fs::path current_executable() {
  std::error_code ec;
  // The error_code overload makes a failed read an empty path instead of an exception.
  fs::path executable = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : executable;
}

void take_launch_backup(Connection& conn, const StorageConfig& config, SystemTime now) {
  if (!config.auto_backup_on_launch) return;
  const fs::path folder = backups_dir(config.active_data_dir);
  std::vector<BackupEntry> backups = list_backup_files(folder);
  // The list has its newest entry first. An age of 599.999 seconds prunes and exactly 600 makes a
  // backup; a newest entry 30 seconds in the future gives a negative age and prunes as well.
  if (backups.empty() || now - backups.front().time >= kLaunchBackupInterval) {
    // Named by the launch: the copy holds the workspace as it was then, and backups made while
    // it waits list as newer.
    const BackupNameHold name(folder, now);
    (void)create_backup_file(conn, folder, config.max_backups, &name);
  } else {
    prune_backups(folder, config.max_backups, {}, workspace_page_count(conn));
  }
}

Status setup_app(AppContext& app, WorkspaceHooks& hooks, SetupInput& input) {
  // The same input may come back for another attempt; a problem from the previous one must not
  // outlive it, since a refused lock sets none.
  input.problem.reset();
  fs::path app_data_dir;
  BaseDirChoice choice;
  if (input.base_dir) {
    app_data_dir = *input.base_dir;
    Result<BaseDirChoice> chosen = choose_given_base_dir(*input.base_dir);
    if (!chosen.ok()) return storage_failure(chosen.error());
    choice = *chosen;
  } else {
    Result<fs::path> resolved = resolve_app_data_dir(process_environment);
    if (!resolved.ok()) {
      return AppError::plain("Failed to resolve app_data_dir: " + resolved.error().text());
    }
    app_data_dir = *resolved;
    Result<BaseDirChoice> chosen = choose_base_dir(input.executable, app_data_dir);
    if (!chosen.ok()) return storage_failure(chosen.error());
    choice = *chosen;
  }
  const fs::path& base_dir = choice.base_dir;

  trace_start_phase("set-up: base folder chosen");
  move_legacy_data_folder(base_dir);
  StorageConfig config = load_storage_config(base_dir);
  const bool chosen = input.chosen_data_dir.has_value();
  // Changes the configuration in memory; the file keeps its old folder until the schema check has
  // passed.
  if (chosen) {
    config.active_data_dir = *input.chosen_data_dir;
    config.markdown_sync_dir = path_text(fs::path(config.active_data_dir) / "pages");
  }
  // Derives the kind from the raw error, before the prefix is added. config is captured by
  // reference, so the reported data folder is the one in force when the failure happens.
  auto workspace_failure = [&](const fs::path& file, const AppError& error) {
    input.problem = WorkspaceProblem{problem_kind(error, file), path_text(file), error.text(),
                                     config.active_data_dir, base_dir};
    return storage_failure(error);
  };
  // A chosen folder is used as it is or not at all: no fall back to the default one.
  if (Status prepared = chosen ? ensure_data_dirs(config.active_data_dir, config.markdown_sync_dir)
                               : prepare_data_dirs(base_dir, config);
      !prepared.ok()) {
    return workspace_failure(config.active_data_dir, prepared.error());
  }
  // Must precede the removal of leftovers, which could otherwise delete temporary files that
  // another running instance is still writing. Until the Database takes it over, the lock is a
  // local, so an early return releases it.
  Result<WorkspaceLock> workspace_lock = WorkspaceLock::acquire(config.active_data_dir);
  if (!workspace_lock.ok()) return std::move(workspace_lock).error();
  remove_leftovers(config, base_dir);
  const fs::path config_path = base_dir / kConfigFileName;
  auto write_config = [&]() -> Status {
    if (Status written = write_storage_config(config_path, config); !written.ok()) {
      return workspace_failure(config_path, written.error());
    }
    return {};
  };
  if (!chosen) TRY_STATUS(write_config());
  trace_start_phase("set-up: folders, lock, leftovers, config");
  hooks.ensure_style_plugins(config.active_data_dir);
  trace_start_phase("set-up: style plugins");
  // Comes before the emptied check and the opening, so that both see the data folder as this move
  // leaves it.
  move_legacy_database(config.active_data_dir, app_data_dir);

  const fs::path workspace_file = db_file_path(config.active_data_dir);
  // A new workspace is never made where the notes of one were: it would be mirrored and backed
  // up over them.
  if (workspace_emptied(config)) {
    const AppError emptied = AppError::plain("the workspace file is empty or missing, while " +
                                             config.active_data_dir + " held a workspace");
    // The kind is given directly, as no failed call stands behind this case for problem_kind to
    // judge.
    input.problem = WorkspaceProblem{"emptied", path_text(workspace_file), emptied.text(),
                                     config.active_data_dir, base_dir};
    return storage_failure(emptied);
  }
  if (Status whole = check_not_cut_short(workspace_file); !whole.ok()) {
    return workspace_failure(workspace_file, whole.error());
  }
  Result<Connection> opened = open_database_file(workspace_file);
  if (!opened.ok()) return workspace_failure(workspace_file, opened.error());
  Connection conn = std::move(opened).value();
  trace_start_phase("set-up: workspace opened");
  if (Status schema = init_schema(conn, true); !schema.ok()) {
    return workspace_failure(workspace_file, schema.error());
  }
  // Pages an import of the last run left unfinished, read before any import of this run begins.
  Result<std::vector<std::string>> being_written = pages_being_written(conn);
  // A failed read counts as an empty list: the start goes on and the later job has no pages to
  // remove.
  std::vector<std::string> unfinished =
      being_written.ok() ? std::move(being_written).value() : std::vector<std::string>{};
  // A start that fails before here keeps the configuration naming the folder it had.
  if (chosen) TRY_STATUS(write_config());
  trace_start_phase("set-up: schema checked");

  // Takes a copy of config, which is still read below, but takes over the connection and the lock.
  // The pool jobs share this object, so the workspace stays locked until the last of them lets go.
  auto database = std::make_shared<Database>(
      DbInner{config, config_path, base_dir, base_dir / kDefaultDataDirName, choice.base_writable,
              std::move(conn), nullptr,
              std::make_unique<WorkspaceLock>(std::move(workspace_lock).value())});
  // Before the launch backup copies the file: credentials an older build kept there move out.
  use_secret_store(make_desktop_secret_store(make_file_secret_store(default_secret_folder())));
  {
    // The block frees the database before the later steps need it. A failure here is printed and
    // does not stop the start.
    Result<DbGuard> guard = lock_db(*database);
    report_startup_problem(guard.ok() ? hooks.settle_credentials(**guard)
                                      : Status(std::move(guard).error()));
  }
  trace_start_phase("set-up: credentials");
  // Shared by pointer because the waiting jobs may outlast this function. They start their work
  // when the gate opens, for instance at the first page list.
  auto gate = std::make_shared<LaunchGate>();
  std::shared_ptr<LaunchBackup> launch_backup = LaunchBackup::start(config, system_now(), gate);

  trace_start_phase("set-up: launch backup reading");
  // From here on no error is returned, so launch_files and the listener can be moved out; earlier,
  // a retry would have found them gone.
  app.states.manage(std::make_shared<PendingOpenFiles>(std::move(input.launch_files)));
  app.states.manage(database);
  app.states.manage(std::move(launch_backup));
  app.states.manage(gate);
  // The launch mirror sweeps its folder's leftovers itself, only when its mark does not hold.
  if (config.auto_sync_markdown) {
    hooks.spawn_launch_mirror();
  } else {
    // The mirror folder is copied into the job, as config ends with this function.
    app.pool.spawn([gate, mirror = config.markdown_sync_dir] {
      gate->wait();
      remove_mirror_leftovers(mirror);
    });
  }
  // Works from the list read at opening, so pages of an import begun in this run are not removed.
  // Removal comes first, and the index refresh then works without those pages.
  app.pool.spawn([gate, database, unfinished = std::move(unfinished)] {
    gate->wait();
    (void)remove_pages_being_written(*database, unfinished);
    refresh_search_index_in_steps(*database);
    // Mirror or not, the first rename or move then compiles nothing of its own.
    if (Result<DbGuard> guard = lock_db(*database); guard.ok()) prepare_page_update((*guard)->conn);
  });
  auto kb = std::make_shared<KbEngine>();
  // Holds hooks by reference: they must still exist whenever the engine requests a pass.
  kb->request_pass = [&hooks] { hooks.spawn_kb_sync_job(); };
  app.states.manage(kb);
  if (input.watcher) app.states.manage(input.watcher);

  if (input.listener) {
    // The callback runs on the listener's thread, so it passes the files on to the main thread.
    // app is held by reference and must outlive both steps.
    start_ipc_listener_thread(std::move(*input.listener), [&app](std::vector<std::string> files) {
      app.shell.run_on_main([&app, files = std::move(files)] { open_files_in_main(app, files); });
    });
  }
  if (kb_warmup_wanted(*database)) {
    app.pool.spawn([gate, database, kb] {
      gate->wait();
      kb_warmup(*kb, *database);
    });
  }
  start_launch_ping(database);

  if (!input.quick_capture_later) start_quick_capture(app);
  trace_start_phase("set-up: done");
  return {};
}

// Needs the Database registered by setup_app. The two parts are independent: with the shortcut
// "Ctrl+Nope" and the tray on, one line is printed and the tray is still built.
void start_quick_capture(AppContext& app) {
  QuickCaptureSettings quick = read_quick_capture_config(app.states.find<Database>());
  report_startup_problem(register_quick_shortcut(app, quick.shortcut));
  if (quick.tray) report_startup_problem(build_main_tray(app));
}

}  // namespace quirlo
