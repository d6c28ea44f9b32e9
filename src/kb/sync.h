// Synchronisation passes that bring the index in line with the workspace and the folders, the
// single-flight runner that merges change notifications, and the background jobs.
#pragma once

#include <vector>

#include "db/database.h"
#include "kb/engine.h"
#include "kb/folder_source.h"
#include "kb/kb.h"
#include "kb/sources.h"
#include "kb/store.h"

namespace quirlo {

struct KbRebuildInputs {
  std::vector<KbPageSource> pages;
  KbPageLinks links;
  std::vector<MountedFolderRoot> roots;
};

// Everything a pass needs from the workspace, read under one hold of its lock.
Result<KbRebuildInputs> kb_collect_rebuild_inputs(Database& db);
// The write phase, under the engine lock.
Status kb_rebuild_sources(Connection& conn, const KbRebuildInputs& inputs, bool include_folders,
                          bool full, const std::vector<KbScannedFile>& scanned);
// One pass (incremental unless `full`); answers the status after it.
Result<KbStatus> kb_sync_index(KbEngine& engine, Database& db, bool full);

}  // namespace quirlo
