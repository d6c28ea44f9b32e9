// WorkspaceHooks that record every call, one line each, in order.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "db/hooks.h"

namespace quirlo::testing {

class RecordingHooks : public WorkspaceHooks {
 public:
  // "mirror <folder> <page count the mirror saw>"
  void mirror_pages_to_markdown(DbInner& db, const std::string& folder) override;
  void ensure_style_plugins(const std::string& data_dir) override;  // "plugins <dir>"
  void close_kb_connection() override;                              // "kb-close"
  void spawn_kb_reopen() override;                                  // "kb-reopen"
  void mirror_page_to_markdown(DbInner&,
                               const std::string& page_id) override;  // "mirror_page:<id>"
  void auto_sync_markdown_mirror(DbInner&) override;                  // "mirror_all"
  void mirror_workspace_in_steps(Database&) override;                 // "mirror_steps"
  void mirror_page_to_markdown_soon(DbInner&,
                                    const std::string& page_id) override;  // "mirror_soon:<id>"
  void spawn_kb_index_page(const std::string& page_id) override;           // "kb_index:<id>"
  void spawn_kb_sync_job() override;                                       // "kb_sync"
  // "kb_reindex:<path>" for each path
  void spawn_kb_reindex_paths(const std::vector<std::string>& paths) override;

  std::vector<std::string> calls() const;
  void clear();

 private:
  void record(std::string call);
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

}  // namespace quirlo::testing
