// Reads of the workspace as it was at one moment, without the workspace lock, for long jobs
// (the launch mirror, the knowledge base's rebuild, a sync run). The program's last checkpoint
// can only empty the write-ahead log once no snapshot still reads an older state, so the end
// waits for them.
#pragma once

#include <chrono>
#include <optional>

#include "db/database.h"

namespace quirlo {

// A read-only connection whose read transaction began under the workspace lock; counted on its
// workspace until it closes.
class WorkspaceSnapshot : public Connection {
 public:
  WorkspaceSnapshot(WorkspaceSnapshot&& other) noexcept;
  WorkspaceSnapshot(const WorkspaceSnapshot&) = delete;
  WorkspaceSnapshot& operator=(const WorkspaceSnapshot&) = delete;
  WorkspaceSnapshot& operator=(WorkspaceSnapshot&&) = delete;
  ~WorkspaceSnapshot();

 private:
  friend std::optional<WorkspaceSnapshot> begin_workspace_snapshot(Database& db);
  WorkspaceSnapshot(WorkspaceSnapshots* counted, Connection conn);
  WorkspaceSnapshots* counted_;
};

// Nothing when the workspace cannot be read that way (no write-ahead log) or its end has begun.
std::optional<WorkspaceSnapshot> begin_workspace_snapshot(Database& db);

// Begins no more snapshots and waits, at most `longest`, for those begun to end; false when one
// is still open. Called without the workspace lock, which a snapshot's holder may be waiting for.
bool end_workspace_snapshots(Database& db, std::chrono::milliseconds longest);

// True once the end has begun: a job holding a snapshot between its steps lets it go.
bool workspace_snapshots_ending(Database& db);

}  // namespace quirlo
