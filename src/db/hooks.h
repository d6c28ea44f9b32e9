// Calls from the workspace store into the subsystems built above it (Markdown mirror, style
// plugins, knowledge base). The application installs the real ones; each default does nothing.
#pragma once

#include <string>
#include <vector>

#include "db/sqlite.h"

namespace quirlo {

struct DbInner;
class Database;

class WorkspaceHooks {
 public:
  virtual ~WorkspaceHooks() = default;

  // Rewrites the Markdown mirror of every live page into the folder. Callers go on whatever
  // happens, so failures stay inside.
  virtual void mirror_pages_to_markdown(DbInner& /*db*/, const std::string& /*folder*/) {}
  // Queues the launch's full mirror, which runs in short steps off the start path.
  virtual void spawn_launch_mirror() {}
  // Seeds the style-plugin folders of a data directory; failures stay inside.
  virtual void ensure_style_plugins(const std::string& /*data_dir*/) {}
  // Moves the credentials the workspace file holds in the clear (what an older build wrote) to
  // the secret store and clears them from the backups beside it. Run under the workspace lock at
  // start, after a restore and after a switch to another workspace file.
  virtual Status settle_credentials(DbInner& /*db*/) { return {}; }
  // Closes the knowledge-base index before the workspace file is moved or replaced.
  virtual void close_kb_connection() {}
  // Lets the launch backup end first: until then its copy is a file being written in the
  // backup folder, which a move would carry half written or find gone halfway.
  virtual void finish_launch_backup() {}
  // Queues the reopening of the index beside the current workspace file.
  virtual void spawn_kb_reopen() {}

  // Follow-ups of the workspace commands. The two mirror calls run while the caller holds the
  // workspace lock and do nothing unless the Markdown mirror is switched on; the knowledge-base
  // calls queue background work and return at once. None of them reports a failure. An empty
  // page id mirrors only the pages whose place in the tree changed.
  virtual void mirror_page_to_markdown(DbInner& /*db*/, const std::string& /*page_id*/) {}
  virtual void auto_sync_markdown_mirror(DbInner& /*db*/) {}
  // The full mirror in short steps, each holding the lock for a few pages; the caller does not
  // hold it.
  virtual void mirror_workspace_in_steps(Database& /*db*/) {}
  // The page's mirror after a short delay, so that a burst of block or record saves writes its
  // file once; the database is already committed, only the file waits.
  virtual void mirror_page_to_markdown_soon(DbInner& /*db*/, const std::string& /*page_id*/) {}
  virtual void spawn_kb_index_page(const std::string& /*page_id*/) {}
  virtual void spawn_kb_sync_job() {}
  // Files on disk that changed (saved text files, watched folders).
  virtual void spawn_kb_reindex_paths(const std::vector<std::string>& /*paths*/) {}
};

}  // namespace quirlo
