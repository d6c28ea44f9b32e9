/*
 * Writes sources, their events, full-text rows, entities and entity links into the index. A
 * KbSourceWriter holds the prepared statements: write() replaces a source's events wholesale,
 * write_changed() touches only the events that differ, and both insert through insert_event. A
 * writer from prepare_fill loads in bulk: full-text rows and links go to scratch fills and
 * entities stay in memory until finish_fill and finish_scratch bring them into the index. The free
 * functions wrap single writes, replace page links and keep doc_freq in step, which the entity
 * upsert does not count.
 */
#include "kb/writer.h"

#include <sqlite3.h>

#include <algorithm>
#include <iterator>
#include <tuple>
#include <unordered_map>

#include "kb/entities.h"
#include "kb/hits.h"
#include "kb/store.h"
#include "kb/tokenizer.h"
#include "util/unicode.h"

namespace quirlo {

// Root name, modification time and size stay empty or zero for a page. The "page:" prefix sets the
// source id apart from the bare page id kept in ref_id. The values are positional and must follow
// the field order of KbSourceRecord.
KbSourceRecord page_source_record(const KbPageSource& page, const std::string& hash) {
  return {"page:" + page.id, "workspace_page", page.id, page.title, page.icon, "", 0, 0, hash,
          page.updated_at};
}

// The writer keeps a pointer to `conn`, which must outlive it. With remember_entities, entity rows
// are cached, and that cache holds only while nothing else changes or deletes rows of kb_entities.
Result<KbSourceWriter> KbSourceWriter::prepare(Connection& conn, bool remember_entities) {
  KbSourceWriter w;
  w.conn_ = &conn;
  w.remember_entities_ = remember_entities;
  // Full-text rows carry their event's rowid, so a source's rows are found by key rather than
  // by scanning the whole full-text table for their event ids.
  w.delete_fts_ = TRY(conn.prepare(
      "DELETE FROM kb_events_fts WHERE rowid IN (SELECT rowid FROM kb_events WHERE source_id = "
      "?1)"));
  w.delete_events_ = TRY(conn.prepare("DELETE FROM kb_events WHERE source_id = ?1"));
  w.delete_source_ = TRY(conn.prepare("DELETE FROM kb_sources WHERE source_id = ?1"));
  w.upsert_source_ = TRY(conn.prepare(
      "INSERT INTO kb_sources (source_id, kind, ref_id, title, icon, root_name, mtime_ms, "
      "file_size, content_hash, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) ON "
      "CONFLICT(source_id) DO UPDATE SET kind = excluded.kind, ref_id = excluded.ref_id, title = "
      "excluded.title, icon = excluded.icon, root_name = excluded.root_name, mtime_ms = "
      "excluded.mtime_ms, file_size = excluded.file_size, content_hash = excluded.content_hash, "
      "updated_at = excluded.updated_at"));
  w.insert_event_ = TRY(conn.prepare(
      "INSERT INTO kb_events (event_id, source_id, block_id, line_start, heading_path, body, "
      "search_tokens, event_time) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"));
  // last_insert_rowid() has to be the event's, so nothing else may insert on this connection
  // between insert_event_ and this statement.
  w.insert_fts_ = TRY(conn.prepare(
      "INSERT INTO kb_events_fts (rowid, event_id, title_tokens, heading_tokens, body_tokens) "
      "VALUES (last_insert_rowid(), ?1, ?2, ?3, ?4)"));
  // The longer spelling wins and a tie goes to the newer one, so project followed by Project ends
  // as Project. Only a wiki link, tag or heading replaces the stored type. doc_freq starts at 0
  // and is left alone on conflict, so kb_recount_doc_freq or kb_adjust_doc_freq has to set it.
  // RETURNING answers the row as it stands after the update.
  w.upsert_entity_ = TRY(conn.prepare(
      "INSERT INTO kb_entities (norm_name, display_name, entity_type, doc_freq) VALUES (?1, ?2, "
      "?3, 0) ON CONFLICT(norm_name) DO UPDATE SET display_name = CASE WHEN "
      "length(excluded.display_name) >= length(kb_entities.display_name) THEN "
      "excluded.display_name ELSE kb_entities.display_name END, entity_type = CASE WHEN "
      "excluded.entity_type IN ('wiki_link', 'tag', 'heading') THEN excluded.entity_type ELSE "
      "kb_entities.entity_type END RETURNING entity_id, display_name, entity_type"));
  // A repeated pair keeps the larger weight, while the signal stays the one first written.
  w.link_entity_ = TRY(conn.prepare(
      "INSERT INTO kb_event_entities (event_id, entity_id, weight, signal) VALUES (?1, ?2, ?3, "
      "?4) ON CONFLICT(event_id, entity_id) DO UPDATE SET weight = MAX(kb_event_entities.weight, "
      "excluded.weight)"));
  return w;
}

// Starts a writer for a bulk load in which each source is written once. Entity ids go on from what
// the index already holds: with a sequence of 40 and a largest id of 38, the first new entity gets
// 41.
Result<KbSourceWriter> KbSourceWriter::prepare_fill(Connection& conn) {
  KbSourceWriter w = TRY(prepare(conn, /*remember_entities=*/true));
  w.filling_ = true;
  const char* file = sqlite3_db_filename(conn.raw(), "main");
  // SQLite gives an empty name for in-memory and temporary databases, which cannot serve here.
  if (file == nullptr || *file == '\0') return AppError::sqlite("a fill needs an index file");
  w.text_fill_ = TRY(KbScratchFill::start(
      file, {.name = "text.db",
             .create = kb_create_full_text_table,
             .insert = "INSERT INTO kb_events_fts (rowid, event_id, title_tokens, heading_tokens, "
                       "body_tokens)",
             .texts = 4,
             .copied = {"kb_events_fts_data", "kb_events_fts_idx", "kb_events_fts_content",
                        "kb_events_fts_docsize", "kb_events_fts_config"}}));
  // Links reach their key in the order they come; a key written twice meets the upsert as it
  // would writing each source on its own.
  w.link_fill_ = TRY(KbScratchFill::start(
      file, {.name = "links.db",
             .create = kb_create_entity_link_table,
             .insert = "INSERT INTO kb_event_entities (entity_id, weight, event_id, signal)",
             .real = true,
             .texts = 2,
             .upsert = " ON CONFLICT(event_id, entity_id) DO UPDATE SET weight = "
                       "MAX(kb_event_entities.weight, excluded.weight)",
             .index = kb_create_entity_link_index,
             .copied = {"kb_event_entities"}}));
  // AUTOINCREMENT goes on after the larger of the last id handed out and the largest present.
  w.next_entity_id_ =
      TRY(query_single_count(conn,
                             "SELECT MAX(COALESCE((SELECT seq FROM sqlite_sequence WHERE name = "
                             "'kb_entities'), 0), COALESCE((SELECT MAX(entity_id) FROM "
                             "kb_entities), 0)) + 1"));
  return w;
}

// Writes the entities collected in memory in the order they were first met, and so by rising id,
// with doc_freq already counted. The ids are given explicitly because the links handed to
// link_fill_ already refer to them.
Status KbSourceWriter::finish_fill() {
  Statement insert = TRY(conn_->prepare(
      "INSERT INTO kb_entities (entity_id, norm_name, display_name, entity_type, doc_freq) "
      "VALUES (?1, ?2, ?3, ?4, ?5)"));
  for (const auto* entry : fill_order_) {
    const KnownEntity& entity = entry->second;
    insert.reset();
    insert.bind(1, entity.id).bind(5, entity.doc_freq);
    TRY_STATUS(kb_bind_in_place(insert, 2, entry->first));
    TRY_STATUS(kb_bind_in_place(insert, 3, entity.display_name));
    TRY_STATUS(kb_bind_in_place(insert, 4, entity.entity_type));
    TRY_STATUS(insert.run());
  }
  // The ids the upserts would have taken after the last entity.
  if (next_entity_id_ > 1) {
    // Changed mentions use up ids without making a row: if the last entity got 5 and two such
    // changes followed, the next id is 8 and the sequence is raised to 7. The seq test keeps it
    // from going down.
    Statement sequence = TRY(conn_->prepare(
        "UPDATE sqlite_sequence SET seq = ?1 WHERE name = 'kb_entities' AND seq < ?1"));
    TRY_STATUS(sequence.bind(1, next_entity_id_ - 1).run());
  }
  filling_ = false;
  fill_order_.clear();
  return {};
}

// Only for a writer from prepare_fill, and only once: both fills are dereferenced here and are
// null afterwards.
Status KbSourceWriter::finish_scratch() {
  // The full-text rows end first: they are copied while the entity links are still sorted.
  const char* file = sqlite3_db_filename(conn_->raw(), "main");
  for (std::unique_ptr<KbScratchFill>* fill : {&text_fill_, &link_fill_}) {
    TRY_STATUS((*fill)->finish());
    TRY_STATUS((*fill)->copy_into_index(file));
    fill->reset();
  }
  return {};
}

// The full-text rows go first, as their statement finds them through the rowids in kb_events. With
// the events gone it would match nothing and leave them behind.
Status KbSourceWriter::remove_events(const std::string& source_id) {
  delete_fts_.reset();
  TRY_STATUS(delete_fts_.bind(1, source_id).run());
  delete_events_.reset();
  return delete_events_.bind(1, source_id).run();
}

namespace {

// Has to name the same three types as the CASE in upsert_entity_, since the callers use it to
// foretell what that statement would do.
bool is_strong_entity_type(std::string_view type) {
  return type == "wiki_link" || type == "tag" || type == "heading";
}

}  // namespace

// Does in memory what upsert_entity_ does in the table, and counts doc_freq along the way.
// fill_order_ can hold pointers into entities_ because an unordered_map leaves its elements in
// place when it grows.
Result<int64_t> KbSourceWriter::fill_entity(const KbEntityMention& mention) {
  auto [found, added] = entities_.try_emplace(mention.norm_name);
  KnownEntity& entity = found->second;
  if (added) {
    entity = {next_entity_id_++, mention.display_name, mention.signal, 0, sources_written_};
    fill_order_.push_back(&*found);
  } else if (mention.display_name != entity.display_name ||
             (is_strong_entity_type(mention.signal) && mention.signal != entity.entity_type)) {
    // What the upsert's update sets, by SQLite's length in characters.
    ++next_entity_id_;
    if (count_code_points(mention.display_name) >= count_code_points(entity.display_name)) {
      entity.display_name = mention.display_name;
    }
    if (is_strong_entity_type(mention.signal)) entity.entity_type = mention.signal;
  }
  // Counts a source once however many of its events name the entity: three events of one source
  // and one of another give 2. The zero test covers a new entity, whose last_source already equals
  // the current source.
  if (entity.doc_freq == 0 || entity.last_source != sources_written_) {
    ++entity.doc_freq;
    entity.last_source = sources_written_;
  }
  return entity.id;
}

Result<int64_t> KbSourceWriter::upsert_entity(const KbEntityMention& mention) {
  if (filling_) return fill_entity(mention);
  auto known = entities_.find(mention.norm_name);
  // The same name and no stronger type: the upsert would leave the row as it is.
  if (known != entities_.end() && mention.display_name == known->second.display_name &&
      (!is_strong_entity_type(mention.signal) || mention.signal == known->second.entity_type)) {
    return known->second.id;
  }
  upsert_entity_.reset();
  upsert_entity_.bind(1, mention.norm_name).bind(2, mention.display_name).bind(3, mention.signal);
  if (!TRY(upsert_entity_.step())) return AppError::sqlite("Query returned no rows");
  KnownEntity stored{TRY(upsert_entity_.integer(0)), TRY(upsert_entity_.text(1)),
                     TRY(upsert_entity_.text(2))};
  // The statement was stepped to its row but not to its end, so it is reset at once. The columns
  // had to be read before that.
  upsert_entity_.reset();
  const int64_t id = stored.id;
  if (remember_entities_) entities_.insert_or_assign(mention.norm_name, std::move(stored));
  return id;
}

Status KbSourceWriter::upsert_source(const KbSourceRecord& source) {
  upsert_source_.reset();
  int at = 1;
  for (const std::string* text : {&source.source_id, &source.kind, &source.ref_id, &source.title,
                                  &source.icon, &source.root_name}) {
    TRY_STATUS(kb_bind_in_place(upsert_source_, at++, *text));
  }
  upsert_source_.bind(7, source.mtime_ms).bind(8, source.file_size);
  TRY_STATUS(kb_bind_in_place(upsert_source_, 9, source.content_hash));
  TRY_STATUS(kb_bind_in_place(upsert_source_, 10, source.updated_at));
  return upsert_source_.run();
}

// Writes one event row with its full-text row and entity links, or hands the last two to the
// scratch fills. An event being replaced must be removed beforehand, because the insert has no
// conflict clause.
Status KbSourceWriter::insert_event(const std::string& source_id, const std::string& title_tokens,
                                    const KbEvent& event, const KbEventRows& rows) {
  insert_event_.reset();
  TRY_STATUS(kb_bind_in_place(insert_event_, 1, event.event_id));
  TRY_STATUS(kb_bind_in_place(insert_event_, 2, source_id));
  if (event.block_id) {
    TRY_STATUS(kb_bind_in_place(insert_event_, 3, *event.block_id));
  } else {
    insert_event_.bind(3, std::nullopt);
  }
  if (event.line_start) {
    insert_event_.bind(4, *event.line_start);
  } else {
    insert_event_.bind(4, std::nullopt);
  }
  TRY_STATUS(kb_bind_in_place(insert_event_, 5, event.heading_path));
  TRY_STATUS(kb_bind_in_place(insert_event_, 6, event.body));
  TRY_STATUS(kb_bind_in_place(insert_event_, 7, rows.body_tokens));
  TRY_STATUS(kb_bind_in_place(insert_event_, 8, event.event_time));
  TRY_STATUS(insert_event_.run());
  if (filling_) {
    // The rowid is read straight after the insert, before another one can change it. The 0 stands
    // where a real value would go, for which this fill's insert has no column.
    text_fill_->add(sqlite3_last_insert_rowid(conn_->raw()), 0,
                    {event.event_id, title_tokens, rows.heading_tokens, rows.body_tokens});
    for (const KbEntityMention& mention : rows.mentions) {
      // The arguments follow the column list of the link insert: entity id, weight, then event id
      // and signal.
      link_fill_->add(TRY(fill_entity(mention)), mention.weight, {event.event_id, mention.signal});
    }
    return {};
  }
  insert_fts_.reset();
  insert_fts_.bind(1, event.event_id)
      .bind(2, title_tokens)
      .bind(3, rows.heading_tokens)
      .bind(4, rows.body_tokens);
  // Runs ahead of the entity and link inserts below, which would change what last_insert_rowid()
  // gives.
  TRY_STATUS(insert_fts_.run());
  for (const KbEntityMention& mention : rows.mentions) {
    const int64_t id = TRY(upsert_entity(mention));
    link_entity_.reset();
    link_entity_.bind(1, event.event_id)
        .bind(2, id)
        .bind(3, mention.weight)
        .bind(4, mention.signal);
    TRY_STATUS(link_entity_.run());
  }
  return {};
}

Status KbSourceWriter::write(const KbSourceRecord& source, const std::vector<KbEvent>& events) {
  return write(kb_prepare_source(source, events));
}

// A fill skips the removal, so a source may come only once and must not have events in the index
// yet. sources_written_ is raised first because fill_entity uses it to tell sources apart. No
// transaction is opened here: after a failure halfway the earlier statements stand unless the
// caller holds one.
Status KbSourceWriter::write(const KbPreparedSource& source) {
  const std::string& source_id = source.record.source_id;
  if (filling_) {
    ++sources_written_;
  } else {
    TRY_STATUS(remove_events(source_id));
  }
  TRY_STATUS(upsert_source(source.record));
  for (size_t i = 0; i < source.events.size(); ++i) {
    TRY_STATUS(insert_event(source_id, source.title_tokens, source.events[i], source.rows[i]));
  }
  return {};
}

namespace {

// What the index holds of one event, to tell whether writing it again would change anything.
struct StoredEvent {
  int64_t rowid = 0;
  std::optional<std::string> block_id;
  std::optional<int64_t> line_start;
  std::string heading_path, body, event_time;
  std::vector<std::tuple<std::string, double, std::string>> mentions;  // name, weight, signal
  // Set when the new events hold this id again; those still false at the end are removed.
  bool kept = false;
};

// Sorted so that two sets of mentions compare equal whatever their order. The display name is left
// out, so a mere change of spelling does not rewrite the event.
std::vector<std::tuple<std::string, double, std::string>> mention_keys(
    const std::vector<KbEntityMention>& mentions) {
  std::vector<std::tuple<std::string, double, std::string>> keys;
  keys.reserve(mentions.size());
  for (const KbEntityMention& m : mentions) keys.emplace_back(m.norm_name, m.weight, m.signal);
  std::sort(keys.begin(), keys.end());
  return keys;
}

}  // namespace

// Reads what the index holds of the source and writes only the differences. With a, b, c stored
// and a, a changed b and d given, a stays, b is removed and inserted again, d is inserted and c is
// removed.
Status KbSourceWriter::write_changed(const KbSourceRecord& source,
                                     const std::vector<KbEvent>& events) {
  // Title tokens and title mentions are in every event: a new title rewrites them all.
  std::optional<std::string> title;
  {
    Statement stmt = TRY(conn_->prepare("SELECT title FROM kb_sources WHERE source_id = ?1"));
    stmt.bind(1, source.source_id);
    if (TRY(stmt.step())) title = TRY(stmt.text(0));
  }
  // An unknown source leaves `title` empty, which differs from any string, so it takes the full
  // write too.
  if (title != source.title) return write(source, events);
  // Entities are read from the index below; from then on this writer keeps them up to date.
  remember_entities_ = true;
  std::unordered_map<std::string, StoredEvent> stored;
  {
    Statement stmt = TRY(conn_->prepare(
        "SELECT event_id, rowid, block_id, line_start, heading_path, body, event_time FROM "
        "kb_events WHERE source_id = ?1"));
    stmt.bind(1, source.source_id);
    while (TRY(stmt.step())) {
      StoredEvent& event = stored[TRY(stmt.text(0))];
      event.rowid = TRY(stmt.integer(1));
      event.block_id = TRY(stmt.optional_text(2));
      if (!stmt.is_null(3)) event.line_start = TRY(stmt.integer(3));
      event.heading_path = TRY(stmt.text(4));
      event.body = TRY(stmt.text(5));
      event.event_time = TRY(stmt.text(6));
    }
  }
  {
    // The source's entities as stored, so upserts that would change nothing are skipped.
    Statement stmt = TRY(conn_->prepare(
        "SELECT ee.event_id, ent.norm_name, ee.weight, ee.signal, ent.entity_id, "
        "ent.display_name, ent.entity_type FROM kb_event_entities ee JOIN kb_events e ON "
        "e.event_id = ee.event_id JOIN kb_entities ent ON ent.entity_id = ee.entity_id WHERE "
        "e.source_id = ?1"));
    stmt.bind(1, source.source_id);
    while (TRY(stmt.step())) {
      std::string name = TRY(stmt.text(1));
      entities_.insert_or_assign(
          name, KnownEntity{TRY(stmt.integer(4)), TRY(stmt.text(5)), TRY(stmt.text(6))});
      stored[TRY(stmt.text(0))].mentions.emplace_back(std::move(name), TRY(stmt.real(2)),
                                                      TRY(stmt.text(3)));
    }
  }
  for (auto& [id, event] : stored) std::sort(event.mentions.begin(), event.mentions.end());
  // Runs even if no event differs, since the hash, time or size of the source may have changed.
  TRY_STATUS(upsert_source(source));
  const std::string title_tokens = kb_tokenize(source.title);
  Statement delete_event = TRY(conn_->prepare("DELETE FROM kb_events WHERE event_id = ?1"));
  Statement delete_fts = TRY(conn_->prepare("DELETE FROM kb_events_fts WHERE rowid = ?1"));
  auto remove_event = [&](const std::string& id, const StoredEvent& event) -> Status {
    delete_fts.reset();
    TRY_STATUS(delete_fts.bind(1, event.rowid).run());
    delete_event.reset();
    return delete_event.bind(1, id).run();
  };
  for (const KbEvent& event : events) {
    // Only the mentions are computed up front, as the comparison needs them; the tokens wait until
    // the event is known to be written.
    KbEventRows rows{.mentions = kb_event_mentions(source.title, event)};
    auto found = stored.find(event.event_id);
    if (found != stored.end()) {
      StoredEvent& old = found->second;
      old.kept = true;
      if (old.block_id == event.block_id && old.line_start == event.line_start &&
          old.heading_path == event.heading_path && old.body == event.body &&
          old.event_time == event.event_time && old.mentions == mention_keys(rows.mentions)) {
        // Spelling is not part of the comparison, so the mentions still pass through
        // upsert_entity, which skips those that would change nothing.
        for (const KbEntityMention& mention : rows.mentions) TRY(upsert_entity(mention));
        continue;
      }
      TRY_STATUS(remove_event(found->first, old));
    }
    kb_tokenize_event(event, rows);
    TRY_STATUS(insert_event(source.source_id, title_tokens, event, rows));
  }
  for (const auto& [id, event] : stored) {
    if (!event.kept) TRY_STATUS(remove_event(id, event));
  }
  return {};
}

// Full-text rows go first, while kb_events still holds the rowids that lead to them.
Status KbSourceWriter::remove(const std::string& source_id) {
  delete_fts_.reset();
  TRY_STATUS(delete_fts_.bind(1, source_id).run());
  delete_source_.reset();
  return delete_source_.bind(1, source_id).run();
}

Status kb_write_source(Connection& conn, const KbSourceRecord& source,
                       const std::vector<KbEvent>& events) {
  KbSourceWriter writer = TRY(KbSourceWriter::prepare(conn));
  return writer.write(source, events);
}

// With a page id, `links` is compared with the rows that have the page at either end, otherwise
// with the whole table. For page A, with A-B and D-A stored and A-B and A-C wanted, D-A is
// deleted, A-C inserted and A-B left alone. The views point into `links`, which must stay
// unchanged meanwhile.
Status kb_replace_page_links(Connection& conn, const KbPageLinks& links,
                             const std::optional<std::string>& page_id) {
  // Only the rows that differ are written; the table ends as if replaced wholesale. The links
  // are compared as sorted views rather than copied into a set, node by node.
  using Link = std::pair<std::string_view, std::string_view>;
  std::vector<Link> wanted(links.begin(), links.end());
  std::sort(wanted.begin(), wanted.end());
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
  std::vector<bool> stored(wanted.size(), false);
  std::vector<std::pair<std::string, std::string>> gone;
  {
    // The second half of the union leaves out a link from the page to itself, which the first half
    // has already returned.
    Statement stmt = TRY(conn.prepare(
        page_id ? "SELECT source_page_id, target_page_id FROM kb_page_links WHERE source_page_id "
                  "= ?1 UNION ALL SELECT source_page_id, target_page_id FROM kb_page_links WHERE "
                  "target_page_id = ?1 AND source_page_id != ?1"
                : "SELECT source_page_id, target_page_id FROM kb_page_links"));
    if (page_id) stmt.bind(1, *page_id);
    while (TRY(stmt.step())) {
      const Link link{TRY(stmt.text_view(0)), TRY(stmt.text_view(1))};
      auto found = std::lower_bound(wanted.begin(), wanted.end(), link);
      if (found != wanted.end() && *found == link) {
        stored[static_cast<size_t>(found - wanted.begin())] = true;
      } else {
        // Copied into strings, as the views read from the statement last only until its next step.
        gone.emplace_back(link.first, link.second);
      }
    }
  }
  if (gone.empty() && std::find(stored.begin(), stored.end(), false) == stored.end()) return {};
  Transaction transaction = TRY(Transaction::begin(conn));
  Statement remove = TRY(
      conn.prepare("DELETE FROM kb_page_links WHERE source_page_id = ?1 AND target_page_id = ?2"));
  for (const auto& [source, target] : gone) {
    remove.reset();
    TRY_STATUS(remove.bind(1, source).bind(2, target).run());
  }
  Statement insert = TRY(conn.prepare(
      "INSERT OR IGNORE INTO kb_page_links (source_page_id, target_page_id) VALUES (?1, ?2)"));
  for (size_t at = 0; at < wanted.size(); ++at) {
    if (stored[at]) continue;
    insert.reset();
    TRY_STATUS(kb_bind_in_place(insert, 1, wanted[at].first));
    TRY_STATUS(kb_bind_in_place(insert, 2, wanted[at].second));
    TRY_STATUS(insert.run());
  }
  return transaction.commit();
}

Status kb_delete_source(Connection& conn, const std::string& source_id) {
  KbSourceWriter writer = TRY(KbSourceWriter::prepare(conn));
  return writer.remove(source_id);
}

// Tells whether writing `events` would make stored text vanish, because an event id is gone or its
// body differs. Added events or changed headings alone give false. Ask before the write, while the
// old rows are still there.
Result<bool> kb_drops_event_text(Connection& conn, const std::string& source_id,
                                 const std::vector<KbEvent>& events) {
  std::unordered_map<std::string_view, std::string_view> kept;
  for (const KbEvent& event : events) kept.emplace(event.event_id, event.body);
  Statement stmt = TRY(conn.prepare("SELECT event_id, body FROM kb_events WHERE source_id = ?1"));
  stmt.bind(1, source_id);
  while (TRY(stmt.step())) {
    auto found = kept.find(TRY(stmt.text(0)));
    if (found == kept.end() || found->second != TRY(stmt.text(1))) return true;
  }
  return false;
}

// The optimize command merges the full-text index into one segment, replacing older ones that
// still carry entries of deleted rows. The checkpoint comes second so that it takes in what the
// merge wrote before it truncates the log; SQLite refuses it inside a write transaction.
Status kb_erase_dropped_text(Connection& conn) {
  TRY_STATUS(conn.exec("INSERT INTO kb_events_fts(kb_events_fts) VALUES ('optimize')"));
  return conn.exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

// Counts sources, not events: a name in five events of one source has a doc_freq of 1. Entities
// that no event links to get 0 and are deleted, so ids cached by a writer may be gone afterwards.
Status kb_recount_doc_freq(Connection& conn) {
  return conn.exec(
      "UPDATE kb_entities SET doc_freq = ( SELECT COUNT(DISTINCT e.source_id) FROM "
      "kb_event_entities ee JOIN kb_events e ON e.event_id = ee.event_id WHERE ee.entity_id = "
      "kb_entities.entity_id ); DELETE FROM kb_entities WHERE doc_freq = 0;");
}

// Lists taken before and after a write of the source are what kb_adjust_doc_freq compares.
Result<std::vector<int64_t>> kb_source_entity_ids(Connection& conn, const std::string& source_id) {
  Statement stmt = TRY(conn.prepare(
      "SELECT DISTINCT ee.entity_id FROM kb_event_entities ee JOIN kb_events e ON e.event_id = "
      "ee.event_id WHERE e.source_id = ?1"));
  stmt.bind(1, source_id);
  std::vector<int64_t> ids;
  while (TRY(stmt.step())) ids.push_back(TRY(stmt.integer(0)));
  return ids;
}

// Corrects doc_freq for one source's change without a full recount. Before {1, 2, 3} and after {2,
// 3, 4} give gained {4} and lost {1}, while 2 and 3 keep their counts. Both lists are sorted
// because set_difference needs sorted ranges.
Status kb_adjust_doc_freq(Connection& conn, std::vector<int64_t> before,
                          std::vector<int64_t> after) {
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  std::vector<int64_t> gained;
  std::vector<int64_t> lost;
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                      std::back_inserter(gained));
  std::set_difference(before.begin(), before.end(), after.begin(), after.end(),
                      std::back_inserter(lost));
  // The order matters: the delete looks at counts the step before has just lowered. The ids travel
  // as one JSON array, so a single parameter serves a list of any length.
  for (const auto& [ids, sql] :
       {std::pair{&gained,
                  "UPDATE kb_entities SET doc_freq = doc_freq + 1 WHERE entity_id IN (SELECT value "
                  "FROM json_each(?1))"},
        std::pair{&lost,
                  "UPDATE kb_entities SET doc_freq = doc_freq - 1 WHERE entity_id IN (SELECT value "
                  "FROM json_each(?1))"},
        std::pair{&lost,
                  "DELETE FROM kb_entities WHERE doc_freq <= 0 AND entity_id IN (SELECT value FROM "
                  "json_each(?1))"}}) {
    if (ids->empty()) continue;
    Statement stmt = TRY(conn.prepare(sql));
    TRY_STATUS(stmt.bind(1, kb_id_list_json(*ids)).run());
  }
  return {};
}

// Puts ! before !, % and _, so 50%_a! becomes 50!%!_a!!. The result matches literally only in a
// LIKE with ESCAPE '!'.
std::string escape_like_pattern(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '!' || c == '%' || c == '_') out.push_back('!');
    out.push_back(c);
  }
  return out;
}

}  // namespace quirlo
