// Writing into the index: one source with its events, tokens and entities; page links; document
// frequencies; the job that re-indexes one page after an edit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/database.h"
#include "kb/engine.h"
#include "kb/kb.h"
#include "kb/sources.h"

namespace quirlo {

struct KbSourceRecord {
  std::string source_id, kind, ref_id, title, icon, root_name;
  int64_t mtime_ms = 0;
  int64_t file_size = 0;
  std::string content_hash, updated_at;
};

KbSourceRecord page_source_record(const KbPageSource& page, const std::string& hash);

// Replaces everything the index holds for the source. The caller wraps it in a transaction.
Status kb_write_source(Connection& conn, const KbSourceRecord& source,
                       const std::vector<KbEvent>& events);
// Replaces every page link, in a transaction of its own.
Status kb_replace_page_links(Connection& conn, const KbPageLinks& links);
// Removes a source, its events, their full-text rows and entity links. No transaction.
Status kb_delete_source(Connection& conn, const std::string& source_id);
// Recounts every entity's sources and drops the entities no source mentions.
Status kb_recount_doc_freq(Connection& conn);
// The entities the source's events mention. Rewriting one source moves the count of an entity it
// gained or lost by one and leaves every other count as it is, so the page job costs what it
// changes; the result equals a full recount.
Result<std::vector<int64_t>> kb_source_entity_ids(Connection& conn, const std::string& source_id);
Status kb_adjust_doc_freq(Connection& conn, std::vector<int64_t> before,
                          std::vector<int64_t> after);
// "!" before every "!", "%" and "_", for LIKE ... ESCAPE '!'.
std::string escape_like_pattern(std::string_view text);

// Records a writer's outcome in the engine: the time and fresh counts, or the error. A damaged
// index is discarded and a pass requested, so it heals instead of failing on every write.
void finish_index_write(KbEngine& engine, KbEngineInner& inner, const Status& outcome);

}  // namespace quirlo
