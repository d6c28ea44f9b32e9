// Writing into the index: one source with its events, tokens and entities; page links; document
// frequencies; the job that re-indexes one page after an edit.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "db/database.h"
#include "kb/engine.h"
#include "kb/entities.h"
#include "kb/fill_entities.h"
#include "kb/kb.h"
#include "kb/prepared.h"
#include "kb/scratch_fill.h"
#include "kb/sources.h"

namespace quirlo {

KbSourceRecord page_source_record(const KbPageSource& page, const std::string& hash);

// The index's writing statements, prepared once for a run of sources. A pass's writer also
// remembers the entities it wrote, to skip upserts that would change nothing; nothing else may
// write entities while such a writer is in use.
class KbSourceWriter {
 public:
  static Result<KbSourceWriter> prepare(Connection& conn, bool remember_entities = false);
  // A writer for an index a full pass has just emptied, with foreign keys off: nothing is removed
  // before a source is written, and entities are kept in memory until finish_fill() writes each
  // once (KbFillEntities). Its full-text rows and entity links are written on threads of their
  // own (see KbScratchFill) and join the index in finish_scratch().
  static Result<KbSourceWriter> prepare_fill(Connection& conn);
  Status finish_fill();
  // Outside a transaction, after finish_fill()'s is committed.
  Status finish_scratch();
  // Replaces everything the index holds for the source. The caller wraps it in a transaction.
  Status write(const KbSourceRecord& source, const std::vector<KbEvent>& events);
  Status write(const KbPreparedSource& source);
  // The same outcome as write(), but an event whose row, full-text row and entity links would be
  // written again unchanged keeps them (and its rowid). Nothing else may write entities while the
  // writer is in use.
  Status write_changed(const KbSourceRecord& source, const std::vector<KbEvent>& events);
  // Removes a source, its events, their full-text rows and entity links. No transaction.
  Status remove(const std::string& source_id);

 private:
  KbSourceWriter() = default;
  Status remove_events(const std::string& source_id);
  Result<int64_t> upsert_entity(const KbEntityMention& mention);
  Status upsert_source(const KbSourceRecord& source);
  Status insert_event(const std::string& source_id, const std::string& title_tokens,
                      const KbEvent& event, const KbEventRows& rows);

  struct KnownEntity {
    int64_t id = 0;
    std::string display_name, entity_type;
  };
  Connection* conn_ = nullptr;
  bool remember_entities_ = false;
  std::unordered_map<std::string, KnownEntity> entities_;
  Statement delete_fts_, delete_events_, delete_source_, upsert_source_, insert_event_, insert_fts_,
      upsert_entity_, link_entity_;
  bool filling_ = false;
  // While filling: the entities and the sources written so far.
  std::unique_ptr<KbFillEntities> fill_entities_;
  std::unique_ptr<KbScratchFill> text_fill_, link_fill_;
  size_t sources_written_ = 0;
};

// One source written or removed with statements of its own (see KbSourceWriter).
Status kb_write_source(Connection& conn, const KbSourceRecord& source,
                       const std::vector<KbEvent>& events);
// Replaces every page link, in a transaction of its own; with a page id, only the links from or
// to that page (a page's job: links between other pages follow their own pages' jobs).
Status kb_replace_page_links(Connection& conn, const KbPageLinks& links,
                             const std::optional<std::string>& page_id = {});
Status kb_delete_source(Connection& conn, const std::string& source_id);
// Whether writing these events drops a text the source's stored events hold.
Result<bool> kb_drops_event_text(Connection& conn, const std::string& source_id,
                                 const std::vector<KbEvent>& events);
// Erases what dropped rows leave behind: the full-text table's old segments merged away and the
// log emptied into the file (whose freed pages secure_delete zeroes). Run after an encrypted
// page's plain text leaves the index.
Status kb_erase_dropped_text(Connection& conn);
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
