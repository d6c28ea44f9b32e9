// The job that re-indexes one page after an edit (kb.h), and how a writer's outcome is recorded
// in the engine (writer.h).
#include "db/database.h"
#include "kb/kb.h"
#include "kb/store.h"
#include "kb/writer.h"
#include "util/time.h"

namespace quirlo {

void finish_index_write(KbEngine& engine, KbEngineInner& inner, const Status& outcome) {
  if (outcome.ok()) {
    inner.last_indexed_at = now_rfc3339();
    inner.last_error.reset();
    refresh_cached_counts(engine, inner);
    return;
  }
  inner.last_error = outcome.error().text();
  if (is_damaged_index_error(outcome.error())) {
    discard_damaged_index(inner);
    if (engine.request_pass) engine.request_pass();
  }
}

void kb_index_page(KbEngine& engine, Database& db, const std::string& page_id) {
  if (!engine.enabled) return;
  std::optional<KbPageSource> page;
  KbPageLinks links;
  {
    Result<DbGuard> guard = lock_db(db);
    if (!guard.ok()) return;
    Result<std::optional<KbPageSource>> loaded = kb_load_page_source((*guard)->conn, page_id);
    Result<KbPageLinks> read = kb_read_live_page_links((*guard)->conn, page_id);
    if (!loaded.ok() || !read.ok()) return;
    page = std::move(loaded).value();
    links = std::move(read).value();
  }
  const std::filesystem::path index_path = kb_index_path(db);
  Result<KbGuard> guard = lock_kb(engine);
  if (!guard.ok() || !engine.enabled) return;
  KbEngineInner& inner = **guard;
  Result<bool> fresh = ensure_kb_connection(inner, index_path);
  if (!fresh.ok()) return;
  Connection& conn = *inner.conn;
  const std::string source_id = "page:" + page_id;
  // Only the entities this page mentioned before or mentions now change their counts, by one.
  auto run = [&]() -> Status {
    if (!page) {
      Transaction transaction = TRY(Transaction::begin(conn));
      std::vector<int64_t> before = TRY(kb_source_entity_ids(conn, source_id));
      TRY_STATUS(kb_delete_source(conn, source_id));
      TRY_STATUS(kb_adjust_doc_freq(conn, std::move(before), {}));
      TRY_STATUS(transaction.commit());
      TRY_STATUS(kb_replace_page_links(conn, links, page_id));
      return write_last_indexed_at(conn);
    }
    const std::string hash = kb_page_content_hash(*page);
    std::optional<std::string> stored;
    {
      Statement stmt =
          TRY(conn.prepare("SELECT content_hash FROM kb_sources WHERE source_id = ?1"));
      stmt.bind(1, source_id);
      if (TRY(stmt.step())) stored = TRY(stmt.text(0));
    }
    if (stored != hash) {
      Transaction transaction = TRY(Transaction::begin(conn));
      std::vector<int64_t> before = TRY(kb_source_entity_ids(conn, source_id));
      const std::vector<KbEvent> events = kb_events_from_page(*page, source_id);
      const bool erase =
          kb_page_is_encrypted(*page) && TRY(kb_drops_event_text(conn, source_id, events));
      // An edit changes a few of a page's events: the rest keep their rows. The job is the
      // only writer while it runs, so the writer may remember entities.
      KbSourceWriter writer = TRY(KbSourceWriter::prepare(conn, /*remember_entities=*/true));
      TRY_STATUS(writer.write_changed(page_source_record(*page, hash), events));
      TRY_STATUS(
          kb_adjust_doc_freq(conn, std::move(before), TRY(kb_source_entity_ids(conn, source_id))));
      TRY_STATUS(transaction.commit());
      if (erase) TRY_STATUS(kb_erase_dropped_text(conn));
    }
    TRY_STATUS(kb_replace_page_links(conn, links, page_id));
    return write_last_indexed_at(conn);
  };
  finish_index_write(engine, inner, run());
  guard->release();
  if (*fresh && engine.request_pass) engine.request_pass();
}

}  // namespace quirlo
