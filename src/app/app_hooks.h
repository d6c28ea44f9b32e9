// The application's answers to the workspace store's follow-up calls.
//
// Knowledge-base jobs are queued on the blocking pool only while the knowledge base is on (the
// reopening always).
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "db/hooks.h"
#include "dispatch/blocking_pool.h"
#include "dispatch/state_registry.h"

namespace quirlo {

class AppHooks : public WorkspaceHooks {
 public:
  // Both must outlive the hooks and every job they queue.
  AppHooks(const StateRegistry& states, BlockingPool& pool) : states_(states), pool_(pool) {}

  // The Markdown mirror; its failures never reach the caller.
  void mirror_pages_to_markdown(DbInner& db, const std::string& folder) override;
  void spawn_launch_mirror() override;
  void mirror_page_to_markdown(DbInner& db, const std::string& page_id) override;
  void auto_sync_markdown_mirror(DbInner& db) override;
  void mirror_workspace_in_steps(Database& db) override;
  // Queues a job that writes the waiting pages' mirror once no save has come for kMirrorDelay,
  // or at once when a second page waits, unless one is waiting already.
  void mirror_page_to_markdown_soon(DbInner& db, const std::string& page_id) override;
  // Before the process ends: the waiting mirror is written now, and later ones without delay.
  void finish_pending_mirror();
  static constexpr std::chrono::milliseconds kMirrorDelay{1000};

  // Seeds the style-plugin folders; a failure is left for the plugin commands to report.
  void ensure_style_plugins(const std::string& data_dir) override;

  // The live file's credentials move out, the backups beside it are cleared of theirs.
  Status settle_credentials(DbInner& db) override;

  void close_kb_connection() override;
  void finish_launch_backup() override;
  // Closes the index at once and queues a job that points the engine at "kb_index.db" beside
  // the current workspace file (and brings it up to date when the knowledge base is on).
  void spawn_kb_reopen() override;
  void spawn_kb_index_page(const std::string& page_id) override;
  void spawn_kb_sync_job() override;
  void spawn_kb_reindex_paths(const std::vector<std::string>& paths) override;

 private:
  // Queues the job with the workspace and the engine when both are registered and, unless
  // `always`, the knowledge base is on.
  template <typename Job>
  void spawn_kb_job(bool always, Job job);

  // What the delayed mirror job waits for; finishing cuts the wait short.
  struct MirrorDelay {
    std::mutex mutex;
    std::condition_variable wake;
    bool finishing = false;
    bool job_waiting = false;
    bool write_now = false;  // another page waits beside the first: no delay for either
    std::chrono::steady_clock::time_point due;  // kMirrorDelay after the latest save
  };

  const StateRegistry& states_;
  BlockingPool& pool_;
  std::shared_ptr<MirrorDelay> mirror_delay_ = std::make_shared<MirrorDelay>();
};

}  // namespace quirlo
