/*
 * Answers two lookups over the entity links in the index: events related to a given context, and
 * events that mention a named entity. For a context, its text is reduced to entities, the rare
 * ones select events through their links, and each event collects a score from what it shares.
 * Full rows are read only for events that the ranked walk reaches, and each source gives at most
 * one hit. The public functions hold the engine lock while they read, and answer with an empty
 * result when the engine is disabled or has no connection.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "kb/entities.h"
#include "kb/folder_source.h"
#include "kb/queries.h"
#include "kb/store.h"
#include "markdown/text_paths.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

// Bounds only the entities reported back; scoring may use others beyond these ten.
constexpr size_t kContextEntities = 10;
// Bounds the ids sent to the link query, and so which entities can add to a score.
constexpr size_t kRareIds = 30;
constexpr size_t kHyperedgeSnippetWidth = 140;

// An entity of the context that the index knows. Its weight is kb_idf times the mention's weight,
// so a rare or strongly signalled entity counts for more.
struct ContextEntity {
  int64_t id = 0;
  std::string display_name;
  double weight = 0;
};

// One event that shares a rare entity with the context. The shared list holds each display name
// once, with the contribution of the first link found under that name, while score sums all links.
struct Candidate {
  KbHitRow row;
  double score = 0;
  std::vector<std::pair<std::string, double>> shared;
  bool missing = false;  // no event row: left out, as a join would
};

uint64_t millis_since(std::chrono::steady_clock::time_point started) {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - started)
                                   .count());
}

Result<KbRelatedResult> related(Connection& conn, const KbRelatedContext& context, uint64_t limit,
                                std::chrono::steady_clock::time_point started) {
  KbRelatedResult result;
  auto [sources, events] = TRY(kb_count_sources_events(conn));
  if (events == 0) {
    result.elapsed_ms = millis_since(started);
    return result;
  }
  // Built in the same form as the source ids inside event ids, since it is compared with them to
  // leave out the context's own events and to look up linked pages.
  const std::string context_id = context.source_kind == "workspace_page"
                                     ? "page:" + context.ref_id
                                     : file_source_id(clean_path_argument(context.ref_id));
  const std::vector<KbEntityMention> mentions =
      kb_extract_entities(context.title, "", context.content_text, context.content_text, {});
  const int64_t cap = kb_rare_cap(sources);
  std::vector<ContextEntity> entities;
  std::vector<int64_t> rare_ids;
  Statement lookup = TRY(conn.prepare(
      "SELECT entity_id, display_name, entity_type, doc_freq FROM kb_entities WHERE norm_name = "
      "?1"));
  for (const KbEntityMention& mention : mentions) {
    lookup.reset();
    lookup.bind(1, mention.norm_name);
    if (!TRY(lookup.step())) continue;
    const int64_t id = TRY(lookup.integer(0));
    std::string name = TRY(lookup.text(1));
    std::string type = TRY(lookup.text(2));
    const int64_t doc_freq = TRY(lookup.integer(3));
    if (doc_freq <= 0) continue;
    entities.push_back({id, name, kb_idf(sources, doc_freq) * mention.weight});
    if (result.context_entities.size() < kContextEntities) {
      result.context_entities.push_back({std::move(name), std::move(type), doc_freq});
    }
    // A common entity is still reported as context but selects no events. Past thirty, later rare
    // entities are dropped in the order the mentions came.
    if (doc_freq <= cap && rare_ids.size() < kRareIds) rare_ids.push_back(id);
  }
  const std::vector<std::string> linked_ids = kb_linked_pages(conn, {context_id});
  const std::set<std::string> linked(linked_ids.begin(), linked_ids.end());
  std::vector<Candidate> candidates;
  std::unordered_map<std::string, size_t> index;
  if (!rare_ids.empty()) {
    std::unordered_map<int64_t, const ContextEntity*> by_id;
    // The pointers stay valid because entities no longer grows from here on.
    for (const ContextEntity& entity : entities) by_id.emplace(entity.id, &entity);
    // Every event sharing a rare entity is scored from its entity links alone: an event id is
    // its source id, "#" and a suffix without "#", so the source needs no lookup, and the event
    // time (which only orders equal scores) is read for the candidates the answer reaches.
    Statement rows = TRY(conn.prepare(
        "SELECT ee.event_id, ent.entity_id, ee.weight FROM kb_event_entities ee JOIN kb_entities "
        "ent ON ent.entity_id = ee.entity_id WHERE ee.entity_id IN (SELECT value FROM "
        "json_each(?1))"));
    rows.bind(1, kb_id_list_json(rare_ids));
    while (TRY(rows.step())) {
      std::string event_id = TRY(rows.text(0));
      std::string_view source_id = kb_event_source_id(event_id);
      if (source_id == context_id) continue;
      const ContextEntity& entity = *by_id.at(TRY(rows.integer(1)));
      const double contribution = TRY(rows.real(2)) * entity.weight;
      // The map keeps its own copy of the id, so event_id can be moved into the row below. The
      // value is the candidate's position rather than a pointer, as the vector may reallocate
      // while it grows.
      auto [found, added] = index.emplace(event_id, candidates.size());
      if (added) {
        KbHitRow row;
        // Copied before event_id is moved on the next line, because source_id is a view into that
        // string.
        row.source_id = std::string(source_id);
        row.event_id = std::move(event_id);
        candidates.push_back({std::move(row), 0, {}, false});
      }
      Candidate& candidate = candidates[found->second];
      candidate.score += contribution;
      // Two entities with the same display name both add to the score but count as one shared
      // name, so they don't raise the multiplier below.
      if (std::none_of(candidate.shared.begin(), candidate.shared.end(),
                       [&](const auto& s) { return s.first == entity.display_name; })) {
        candidate.shared.emplace_back(entity.display_name, contribution);
      }
    }
  }
  for (Candidate& c : candidates) {
    // Strongest contribution first, NaN last. The NaN checks keep this a valid ordering, which the
    // sort requires.
    std::stable_sort(c.shared.begin(), c.shared.end(), [](const auto& a, const auto& b) {
      return !std::isnan(a.second) && (std::isnan(b.second) || a.second > b.second);
    });
    const size_t n = c.shared.size();
    // Each shared name after the first adds 35 percent, up to four of them. Contributions summing
    // to 2.0 over three names give 2.0 * 1.7 = 3.4; five or more names give a factor of 2.4. The
    // bonus for a linked source comes afterwards, so it is a flat 1.5 that isn't multiplied: 3.4
    // becomes 4.9.
    c.score *= 1 + 0.35 * static_cast<double>(std::min<size_t>(n == 0 ? 0 : n - 1, 4));
    if (linked.contains(c.row.source_id)) c.score += 1.5;
  }
  // Hit order: score (NaN last), then the later event time, then the event id. Sorted by score
  // first; a run of equal scores is ordered by time when the walk below reaches it.
  auto higher = [](const Candidate& a, const Candidate& b) {
    return kb_hit_order(a.score, "", b.score, "");
  };
  std::sort(candidates.begin(), candidates.end(), higher);
  Statement event_time = TRY(conn.prepare(kEventTimesByIds));
  // A limit of 0 still asks for one hit, and 100 is cut to 24.
  const size_t max_hits = static_cast<size_t>(std::clamp<uint64_t>(limit, 1, 24));
  std::unordered_set<std::string> answered_sources;
  KbHitRowReader reader = TRY(KbHitRowReader::prepare(conn));
  size_t ordered = 0;
  for (size_t at = 0; at < candidates.size(); ++at) {
    if (result.hits.size() >= max_hits) break;
    // Candidates before ordered are in final order. On reaching it, the next run of equal scores
    // is sorted and ordered moves to the end of that run, so times are never read for runs past
    // the last hit.
    if (at == ordered) {
      ordered = TRY(kb_order_score_run(
          event_time, candidates, at, higher,
          [](const Candidate& a, const Candidate& b) { return a.row.event_id < b.row.event_id; }));
    }
    Candidate& c = candidates[at];
    if (c.missing) continue;
    // The first candidate of a source to get here is its best-ranked one, and later events of that
    // source are passed over.
    if (!answered_sources.insert(c.row.source_id).second) continue;
    std::optional<KbHitRow> full = TRY(reader.read(c.row.event_id));
    if (!full) continue;
    c.row = std::move(full).value();
    std::vector<std::string> names;
    // The three strongest shared names both steer the snippet and go out with the hit.
    for (size_t i = 0; i < c.shared.size() && i < 3; ++i) names.push_back(c.shared[i].first);
    result.hits.push_back(make_hit(c.row, kb_snippet(c.row.body, names, kHyperedgeSnippetWidth),
                                   "hyperedge", names, c.score));
  }
  result.elapsed_ms = millis_since(started);
  return result;
}

}  // namespace

Json kb_related_result_json(const KbRelatedResult& r) {
  Json out = Json::object();
  append_new_member(out, "contextEntities", kb_entities_json(r.context_entities));
  append_new_member(out, "hits", kb_hits_json(r.hits));
  append_new_member(out, "elapsedMs", r.elapsed_ms);
  return out;
}

Result<KbRelatedResult> kb_related_for_context_body(KbEngine& engine,
                                                    const KbRelatedContext& context,
                                                    uint64_t limit) {
  if (!engine.enabled) return KbRelatedResult{};
  KbGuard guard = TRY(lock_kb(engine));
  if (!guard->conn) return KbRelatedResult{};
  Result<KbRelatedResult> result =
      related(*guard->conn, context, limit, std::chrono::steady_clock::now());
  // related() has returned, so its statements are gone before the index is discarded. The discard
  // happens under the lock, which is released before a new pass is requested. The caller still
  // receives the error.
  if (!result.ok() && is_damaged_index_error(result.error())) {
    discard_damaged_index(*guard);
    guard.release();
    if (engine.request_pass) engine.request_pass();
  }
  return result;
}

// Tries the normalized name exactly first and falls back to names that start with it only when
// that finds nothing.
Result<std::vector<KbHit>> kb_entity_events_body(KbEngine& engine, std::string_view entity_name,
                                                 uint64_t limit) {
  if (!engine.enabled) return std::vector<KbHit>{};
  KbGuard guard = TRY(lock_kb(engine));
  if (!guard->conn) return std::vector<KbHit>{};
  const std::string norm = kb_normalize_name(entity_name);
  if (norm.empty()) return std::vector<KbHit>{};
  const int64_t max_hits = static_cast<int64_t>(std::clamp<uint64_t>(limit, 1, 50));
  // The newest events are chosen from their key columns; only those are read in full.
  KbHitRowReader reader = TRY(KbHitRowReader::prepare(*guard->conn));
  // Runs the query with one of two fixed conditions. The name itself is bound as ?1 and never
  // joined into the SQL text.
  auto run = [&](const std::string& where) -> Result<std::vector<KbHit>> {
    Statement stmt = TRY(guard->conn->prepare(
        "SELECT " + std::string(kHitKeyColumns) +
        ", ent.display_name, ee.weight FROM kb_entities ent JOIN kb_event_entities ee ON "
        "ee.entity_id = ent.entity_id JOIN kb_events e INDEXED BY idx_kb_events_time ON e.event_id "
        "= ee.event_id WHERE " +
        where + " ORDER BY e.event_time DESC, ee.weight DESC LIMIT ?2"));
    stmt.bind(1, norm).bind(2, max_hits);
    std::vector<KbHit> hits;
    while (TRY(stmt.step())) {
      // Column 0 must be the event id, and the reads of columns 3 and 4 below rely on
      // kHitKeyColumns naming exactly three columns. An event without a full row is skipped, so
      // fewer than max_hits may come back.
      std::optional<KbHitRow> found = TRY(reader.read(TRY(stmt.text(0))));
      if (!found) continue;
      const KbHitRow& row = *found;
      std::string name = TRY(stmt.text(3));
      const double weight = TRY(stmt.real(4));
      // Made before name is moved into the hit on the next line.
      std::string snippet = kb_snippet(row.body, {name}, 160);
      hits.push_back(make_hit(row, std::move(snippet), "hyperedge", {std::move(name)}, weight));
    }
    return hits;
  };
  std::vector<KbHit> hits = TRY(run("ent.norm_name = ?1"));
  // With "atl" this also finds "atlas", while a single character is not tried as a prefix because
  // it would match too widely. Several entities can match, so an event linked to two of them
  // appears once for each.
  if (hits.empty() && count_code_points(norm) >= 2) hits = TRY(run("ent.norm_name LIKE ?1 || '%'"));
  return hits;
}

}  // namespace quirlo
