// The knowledge base: an index of workspace pages and of the note files in the mounted folders,
// kept in "kb_index.db" beside the workspace, with knowledge search, related content and the
// events of one entity. What the rest of the program calls.
#pragma once

#include <string>
#include <vector>

#include "db/database.h"
#include "dispatch/dispatcher.h"
#include "kb/engine.h"

namespace quirlo {

// The eight kb_* commands.
void register_kb_commands(Dispatcher& dispatcher);

// Background work, each run on a blocking-pool thread by the application; none reports a failure
// (index-side failures show in the status). Each does nothing while the knowledge base is off.
// Re-indexes one page, or removes it when it is missing or trashed.
void kb_index_page(KbEngine& engine, Database& db, const std::string& page_id);
// Requests an incremental pass; runs passes until none is requested unless another caller does.
void kb_sync_if_enabled(KbEngine& engine, Database& db);
// Indexes changed note files and removes the entries of paths that are gone.
void kb_reindex_paths(KbEngine& engine, Database& db, const std::vector<std::string>& paths);
// Points the engine at the current data folder (always) and runs an incremental pass when on.
void kb_reopen(KbEngine& engine, Database& db);
// The start-up pass.
void kb_warmup(KbEngine& engine, Database& db);
// Whether the stored "kb_enabled" text is exactly "true": only then does start-up warm up.
bool kb_warmup_wanted(Database& db);

}  // namespace quirlo
