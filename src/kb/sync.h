// Synchronisation passes that bring the index in line with the workspace and the folders, the
// single-flight runner that merges change notifications, and the background jobs.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "db/database.h"
#include "kb/engine.h"
#include "kb/folder_source.h"
#include "kb/kb.h"
#include "kb/sources.h"
#include "kb/store.h"

namespace quirlo {

struct KbRebuildInputs {
  // Every live page's content hash, in sort order.
  std::vector<KbPageHash> page_hashes;
  // The pages read in full: all of them, or only those whose hash the index did not hold.
  std::vector<KbPageSource> pages;
  bool all_pages = true;
  KbPageLinks links;
  std::vector<MountedFolderRoot> roots;
};

// Source id -> content hash, as the index holds them.
using KbStoredHashes = std::unordered_map<std::string, std::string>;

// Everything a pass needs from the workspace, read under one hold of its lock. With the hashes
// the index holds, only the pages whose hash differs are read in full.
Result<KbRebuildInputs> kb_collect_rebuild_inputs(Database& db,
                                                  const KbStoredHashes* stored = nullptr);
// The write phase, under the engine lock.
Status kb_rebuild_sources(Connection& conn, const KbRebuildInputs& inputs, bool include_folders,
                          bool full, const std::vector<KbScannedFile>& scanned);
// One pass (incremental unless `full`); answers the status after it.
Result<KbStatus> kb_sync_index(KbEngine& engine, Database& db, bool full);

}  // namespace quirlo
