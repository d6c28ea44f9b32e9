// What the benchmarks that write share: a throw-away copy of the generated workspace and the
// command groups behind the real dispatcher.
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "db/database.h"
#include "db/hooks.h"
#include "dispatch/blocking_pool.h"
#include "dispatch/dispatcher.h"
#include "dispatch/state_registry.h"
#include "markdown/markdown.h"
#include "markdown/mirror.h"
#include "shell/shell.h"
#include "util/random.h"
#include "workspace_generator.h"

namespace quirlo::bench {

template <typename T>
T checked(Result<T> result) {
  if (!result.ok()) throw std::runtime_error(result.error().text());
  if constexpr (!std::is_void_v<T>) return std::move(result).value();
}

// The cached workspace stays as generated: benchmarks that write work on a copy, removed after.
class WorkspaceCopy {
 public:
  explicit WorkspaceCopy(const GeneratedWorkspace& workspace = large_workspace())
      : dir_(std::filesystem::temp_directory_path() / ("quirlo-bench-" + random_hex(8))) {
    std::filesystem::create_directories(dir_);
    Status copied =
        copy_database_to(workspace.data_dir / kDatabaseFileName, dir_ / kDatabaseFileName);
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

// The application's mirror follow-ups; the knowledge base stays off.
class MirrorHooks : public WorkspaceHooks {
 public:
  void mirror_page_to_markdown(DbInner& db, const std::string& page_id) override {
    quirlo::mirror_page_to_markdown(db, page_id);
  }
  void auto_sync_markdown_mirror(DbInner& db) override { quirlo::auto_sync_markdown_mirror(db); }
  // Made at once rather than after the pause, so that each figure holds the file its save writes.
  void mirror_page_to_markdown_soon(DbInner& db, const std::string& page_id) override {
    quirlo::mirror_page_to_markdown(db, page_id);
  }
};

// Command groups behind the real dispatcher, called as the page calls them.
class BenchCommands {
 public:
  using Registration = std::function<void(Dispatcher&, WorkspaceHooks&)>;

  BenchCommands(Connection conn, const Registration& register_commands,
                std::unique_ptr<WorkspaceHooks> hooks = std::make_unique<WorkspaceHooks>())
      : hooks_(std::move(hooks)), dispatcher_(states_, pool_) {
    DbInner inner;
    inner.conn = std::move(conn);
    database_ = std::make_shared<Database>(std::move(inner));
    states_.manage(database_);
    register_commands(dispatcher_, *hooks_);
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
  WorkspaceHooks& hooks() { return *hooks_; }

  Connection& conn() { return checked(lock_db(*database_))->conn; }
  Database& database() { return *database_; }
  void configure(const std::function<void(DbInner&)>& change) {
    change(*checked(lock_db(*database_)));
  }

 private:
  std::unique_ptr<WorkspaceHooks> hooks_;
  StateRegistry states_;
  BlockingPool pool_;
  Dispatcher dispatcher_;
  std::shared_ptr<Database> database_;
};

// The raw engine of the import figures: page rows and their parsed blocks with bare prepared
// statements, on the caller's transaction.
class BareInserts {
 public:
  explicit BareInserts(Connection& conn)
      : page_(checked(conn.prepare(
            "INSERT INTO pages (id, parent_id, title, icon, cover, page_type, is_favorite, "
            "is_trashed, sort_order, created_at, updated_at) VALUES (?1, NULL, ?2, '📄', NULL, "
            "'doc', 0, 0, 0, ?3, ?3)"))),
        block_(checked(conn.prepare(
            "INSERT INTO blocks (id, page_id, block_type, content, plain_text, props_json, "
            "sort_order, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8)"))) {}

  // Answers the new page's id.
  std::string page(const std::string& title, const std::string& now,
                   const std::vector<ParsedBlock>& blocks) {
    const std::string id = new_uuid();
    page_.reset();
    page_.bind(1, id).bind(2, title).bind(3, now);
    if (!page_.run().ok()) throw std::runtime_error("page insert");
    for (size_t i = 0; i < blocks.size(); ++i) {
      block_.reset();
      block_.bind(1, new_uuid())
          .bind(2, id)
          .bind(3, blocks[i].block_type)
          .bind(4, blocks[i].content)
          .bind(5, blocks[i].plain_text)
          .bind(6, serialize_block_props(blocks[i].props))
          .bind(7, static_cast<int64_t>(i))
          .bind(8, now);
      if (!block_.run().ok()) throw std::runtime_error("block insert");
    }
    return id;
  }

 private:
  Statement page_;
  Statement block_;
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
inline double status_mb(std::string_view field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with(field)) return std::stod(line.substr(field.size())) / 1024.0;
  return 0;
}
inline double peak_rss_mb() { return status_mb("VmHWM:"); }
inline double current_rss_mb() { return status_mb("VmRSS:"); }

// Wall time since `start`.
inline double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// The value at place `p` (0 to 1) of the values in order; 0 when there are none.
inline double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0
                        : values[static_cast<size_t>(p * static_cast<double>(values.size() - 1))];
}

// The machine's one-minute load average, printed beside figures that depend on it.
inline double load_average() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : 0;
}

// CPU time of this process (every thread) or of the calling thread, for figures taken on a
// loaded machine.
inline double cpu_ms(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}
inline double process_cpu_ms() { return cpu_ms(CLOCK_PROCESS_CPUTIME_ID); }
inline double thread_cpu_ms() { return cpu_ms(CLOCK_THREAD_CPUTIME_ID); }
// CPU time of the child processes that have ended (a reference tool run by std::system).
inline double children_cpu_ms() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

}  // namespace quirlo::bench
