// The application's answers to the workspace store's follow-up calls.
//
// The knowledge base has no indexer yet either: its engine
// starts disabled, and page and sync jobs do nothing.
#pragma once

#include "db/hooks.h"
#include "dispatch/blocking_pool.h"
#include "dispatch/state_registry.h"

namespace quirlo {

class AppHooks : public WorkspaceHooks {
 public:
  // Both must outlive the hooks and every job they queue.
  AppHooks(const StateRegistry& states, BlockingPool& pool) : states_(states), pool_(pool) {}

  // The Markdown mirror; its failures never reach the caller.
  void mirror_pages_to_markdown(Connection& conn, const std::string& folder) override;
  void spawn_launch_mirror() override;
  void mirror_page_to_markdown(DbInner& db, const std::string& page_id) override;
  void auto_sync_markdown_mirror(DbInner& db) override;

  // Seeds the style-plugin folders; a failure is left for the plugin commands to report.
  void ensure_style_plugins(const std::string& data_dir) override;

  void close_kb_connection() override;
  // Queues a job that closes the index and points the engine at "kb_index.db" beside the
  // current workspace file; the engine opens it there on its next use.
  void spawn_kb_reopen() override;

 private:
  const StateRegistry& states_;
  BlockingPool& pool_;
};

inline constexpr const char* kKbIndexFileName = "kb_index.db";

}  // namespace quirlo
