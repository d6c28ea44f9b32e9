// What the benchmarks that write share: a throw-away copy of the generated workspace and the
// command groups behind the real dispatcher.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "db/database.h"
#include "db/hooks.h"
#include "dispatch/blocking_pool.h"
#include "dispatch/dispatcher.h"
#include "dispatch/state_registry.h"
#include "shell/shell.h"
#include "util/random.h"
#include "workspace_generator.h"

namespace quirlo::bench {

template <typename T>
T checked(Result<T> result) {
  if (!result.ok()) throw std::runtime_error(result.error().text());
  return std::move(result).value();
}

// The cached workspace stays as generated: benchmarks that write work on a copy, removed after.
class WorkspaceCopy {
 public:
  WorkspaceCopy()
      : dir_(std::filesystem::temp_directory_path() / ("quirlo-bench-" + random_hex(8))) {
    std::filesystem::create_directories(dir_);
    Status copied =
        copy_database_to(large_workspace().data_dir / kDatabaseFileName, dir_ / kDatabaseFileName);
    if (!copied.ok()) throw std::runtime_error(copied.error().text());
  }
  WorkspaceCopy(const WorkspaceCopy&) = delete;
  WorkspaceCopy& operator=(const WorkspaceCopy&) = delete;
  ~WorkspaceCopy() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  const std::filesystem::path& dir() const { return dir_; }

  // Opened as the application opens its workspace: the schema pass sets the connection up.
  Connection open() const {
    Connection conn = checked(open_database_file(dir_ / kDatabaseFileName));
    Status ready = init_schema(conn, false);
    if (!ready.ok()) throw std::runtime_error(ready.error().text());
    return conn;
  }

 private:
  std::filesystem::path dir_;
};

// Command groups behind the real dispatcher, called as the page calls them.
class BenchCommands {
 public:
  using Registration = std::function<void(Dispatcher&, WorkspaceHooks&)>;

  BenchCommands(Connection conn, const Registration& register_commands)
      : dispatcher_(states_, pool_) {
    DbInner inner;
    inner.conn = std::move(conn);
    database_ = std::make_shared<Database>(std::move(inner));
    states_.manage(database_);
    register_commands(dispatcher_, hooks_);
  }

  // The command's answer, once it arrives, or nullopt with the error in `error`.
  std::optional<Json> call(const std::string& name, Json args, std::string& error) {
    std::optional<Json> answer;
    std::promise<void> done;
    Resolver resolver(
        [&answer, &done](Json value) {
          answer = std::move(value);
          done.set_value();
        },
        [&error, &done](std::string text) {
          error = std::move(text);
          done.set_value();
        });
    if (!dispatcher_.invoke(Invocation{name, std::move(args), "main", std::move(resolver)})) {
      error = command_not_found_text(name);
      return std::nullopt;
    }
    done.get_future().wait();
    return answer;
  }

  // For groups that find their state objects themselves.
  Dispatcher& dispatcher() { return dispatcher_; }
  const StateRegistry& states() const { return states_; }
  WorkspaceHooks& hooks() { return hooks_; }

  Connection& conn() { return checked(lock_db(*database_))->conn; }

 private:
  WorkspaceHooks hooks_;
  StateRegistry states_;
  BlockingPool pool_;
  Dispatcher dispatcher_;
  std::shared_ptr<Database> database_;
};

// Page calls answered by the dispatcher, as the application hands them to a transport.
inline PageCallHandler page_calls_to(Dispatcher& dispatcher) {
  return [&dispatcher](const std::string& name, Json args, const std::string& label,
                       std::function<void(CommandReply)> done) {
    auto answer = std::make_shared<std::function<void(CommandReply)>>(std::move(done));
    Resolver resolver(
        [answer](Json value) { (*answer)(CommandReply::success(std::move(value))); },
        [answer](std::string text) { (*answer)(CommandReply::failure(std::move(text))); });
    (void)dispatcher.invoke(Invocation{name, std::move(args), label, std::move(resolver)});
  };
}

// The process's peak resident memory, and starting it afresh from what is resident now.
inline void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }
inline double peak_rss_mb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

}  // namespace quirlo::bench
