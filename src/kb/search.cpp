#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "kb/entities.h"
#include "kb/queries.h"
#include "kb/store.h"
#include "kb/tokenizer.h"
#include "kb/writer.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

constexpr size_t kMaxQueryTerms = 12;
constexpr int64_t kFtsRows = 24;
constexpr size_t kSeeds = 16;
constexpr size_t kEntityEvents = 16;
constexpr size_t kHopEntities = 36;
constexpr size_t kTopEntities = 10;
constexpr size_t kSnippetWidth = 160;

using Shared = std::vector<std::pair<std::string, double>>;

struct Candidate {
  KbHitRow row;
  double score = 0;
};

// Candidates keyed by event id, kept in the order they arrived.
class Candidates {
 public:
  Candidate* find(const std::string& event_id) {
    auto found = index_.find(event_id);
    return found == index_.end() ? nullptr : &list_[found->second];
  }
  Candidate& add(KbHitRow row, double score) {
    index_.emplace(row.event_id, list_.size());
    list_.push_back({std::move(row), score});
    return list_.back();
  }
  std::vector<Candidate>& list() { return list_; }
  bool empty() const { return list_.empty(); }

 private:
  std::vector<Candidate> list_;
  std::unordered_map<std::string, size_t> index_;
};

// An event reached over shared rare entities; its ids view the entity links read for the query.
struct HopCandidate {
  struct {
    std::string_view event_id;
    std::string event_time;  // read when the ranking reaches it
  } row;
  std::string_view source_id;
  double score = 0;
  // Its shared entity names: `shared_count` entries of the search's name pool from
  // `shared_begin` (the entries of one candidate arrive together).
  size_t shared_begin = 0;
  size_t shared_count = 0;
  // Where it first arrived: its first entity's place in the entity order and its place in that
  // entity's links. Equal scores keep this order.
  std::pair<size_t, size_t> arrival;
  bool missing = false;  // no event row
};

struct SearchEntity {
  int64_t id = 0;
  std::string display_name, entity_type;
  int64_t doc_freq = 0;
  double weight = 0;
};

class EntityMap {
 public:
  void put(SearchEntity entity) {
    auto found = index_.find(entity.id);
    if (found == index_.end()) {
      index_.emplace(entity.id, list_.size());
      list_.push_back(std::move(entity));
    } else if (entity.weight > list_[found->second].weight) {
      list_[found->second].weight = entity.weight;
    }
  }
  // Raises a present entity's weight when the new one is greater; false when it is not present.
  bool raise(int64_t id, double weight) {
    auto found = index_.find(id);
    if (found == index_.end()) return false;
    if (weight > list_[found->second].weight) list_[found->second].weight = weight;
    return true;
  }
  std::vector<SearchEntity>& list() { return list_; }

 private:
  std::vector<SearchEntity> list_;
  std::unordered_map<int64_t, size_t> index_;
};

bool before(const Candidate& a, const Candidate& b) {
  return kb_hit_order(a.score, a.row.event_time, b.score, b.row.event_time);
}

// Shared entity names by weight, heaviest first (NaN last), equal ones in arrival order.
template <typename Iterator>
void sort_shared(Iterator begin, Iterator end) {
  if (end - begin < 2) return;  // most hop candidates share one name: no buffer to allocate
  std::stable_sort(begin, end, [](const auto& a, const auto& b) {
    return !std::isnan(a.second) && (std::isnan(b.second) || a.second > b.second);
  });
}

constexpr std::string_view kFtsRanked =
    "SELECT event_id, bm25(kb_events_fts, 3.0, 2.0, 1.0) AS rank_score FROM kb_events_fts WHERE "
    "kb_events_fts MATCH ?1 ORDER BY rank_score ASC LIMIT ?2";

// A full-text query's rows with their base scores (`fts` is kFtsRanked, not prepared when it
// failed); a failure yields no rows. The best rows are ranked on the full-text table alone (each
// of its rows has its event) and only they are read in full.
std::vector<std::pair<KbHitRow, double>> fts_events(Result<CachedStatement>& fts,
                                                    KbHitRowReader& reader,
                                                    const std::string& expr) {
  std::vector<std::pair<KbHitRow, double>> rows;
  if (!fts.ok()) return rows;
  Statement& stmt = **fts;
  stmt.reset();
  stmt.bind(1, expr).bind(2, kFtsRows);
  while (true) {
    Result<bool> more = stmt.step();
    if (!more.ok()) return {};
    if (!*more) break;
    Result<std::string> event_id = stmt.text(0);
    if (!event_id.ok()) return {};
    Result<std::optional<KbHitRow>> found = reader.read(*event_id);
    if (!found.ok()) return {};
    if (!*found) continue;
    Result<KbHitRow> row = std::move(*found).value();
    Result<double> rank = stmt.real(1);
    if (!row.ok() || !rank.ok()) return {};
    const double base = std::isnan(*rank) ? 0.1 : std::max(-*rank, 0.1);
    rows.emplace_back(std::move(row).value(), base);
  }
  return rows;
}

std::vector<std::string> query_terms(const std::string& q) {
  KbMentionSet set;
  kb_extract_hashtags(q, set);
  kb_extract_terms(q, set, 1.5);
  const size_t length = count_code_points(q);
  if (length >= 2 && length <= 24) set.push(q, "term", 2.0);
  std::vector<KbEntityMention> list = set.mentions();
  std::stable_sort(list.begin(), list.end(),
                   [](const auto& a, const auto& b) { return a.weight > b.weight; });
  std::vector<std::string> terms;
  for (size_t i = 0; i < list.size() && i < kMaxQueryTerms; ++i) terms.push_back(list[i].norm_name);
  return terms;
}

Status entity_stage(Connection& conn, KbHitRowReader& reader, KbEntityLinks& links,
                    const std::vector<std::string>& terms, EntityMap& entities,
                    Candidates& direct) {
  CachedStatement cached_lookup = TRY(conn.prepare_cached(
      "SELECT entity_id, display_name, entity_type, doc_freq FROM kb_entities WHERE norm_name = "
      "?1 OR (length(?1) >= 2 AND norm_name >= ?1 AND norm_name < ?2) ORDER BY CASE WHEN "
      "norm_name = ?1 THEN 0 ELSE 1 END, doc_freq ASC LIMIT 6"));
  Statement& lookup = *cached_lookup;
  for (const std::string& term : terms) {
    lookup.reset();
    // Names starting with the term, as a range of the unique index: names and terms are
    // ASCII-lower-cased already, so this is exactly the case-insensitive prefix LIKE, and 0xFF
    // never occurs in UTF-8.
    lookup.bind(1, term).bind(2, term + "\xFF");
    while (TRY(lookup.step())) {
      SearchEntity entity{TRY(lookup.integer(0)), TRY(lookup.text(1)), TRY(lookup.text(2)),
                          TRY(lookup.integer(3)), 0};
      entity.weight = ascii_lower(entity.display_name) == term ? 2.4 : 1.4;
      entities.put(std::move(entity));
    }
  }
  if (entities.list().empty()) return {};
  std::vector<int64_t> ids;
  for (const SearchEntity& entity : entities.list()) ids.push_back(entity.id);
  for (auto& [row, sum] : TRY(kb_heaviest_events(reader, links, std::move(ids), kEntityEvents))) {
    const double s = 0.8 * sum;
    if (Candidate* present = direct.find(row.event_id)) {
      present->score += 0.4 * s;
    } else {
      direct.add(std::move(row), s);
    }
  }
  return {};
}

}  // namespace

Json kb_search_result_json(const KbSearchResult& r) {
  Json out = Json::object();
  append_new_member(out, "query", r.query);
  append_new_member(out, "totalSources", r.total_sources);
  append_new_member(out, "totalEvents", r.total_events);
  append_new_member(out, "elapsedMs", r.elapsed_ms);
  append_new_member(out, "hits", kb_hits_json(r.hits));
  append_new_member(out, "topEntities", kb_entities_json(r.top_entities));
  return out;
}

Result<KbSearchResult> kb_run_search(Connection& conn, std::string_view query, uint64_t limit,
                                     unsigned hops) {
  const auto started = std::chrono::steady_clock::now();
  KbSearchResult result;
  result.query = std::string(trim_white_space(query));
  const std::string& q = result.query;
  // One read transaction for the dozen statements: one snapshot, and the locks taken once.
  std::optional<Transaction> snapshot;
  if (conn.autocommit()) snapshot.emplace(TRY(Transaction::begin(conn)));
  std::tie(result.total_sources, result.total_events) = TRY(kb_count_sources_events(conn));
  auto elapsed = [&] {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - started)
                                     .count());
  };
  if (q.empty() || result.total_events == 0) {
    result.elapsed_ms = elapsed();
    return result;
  }
  const size_t max_hits = static_cast<size_t>(std::clamp<uint64_t>(limit, 1, 50));
  const std::vector<std::string> terms = query_terms(q);
  const int64_t cap = kb_rare_cap(result.total_sources);

  KbHitRowReader reader = TRY(KbHitRowReader::prepare(conn));
  Result<CachedStatement> fts = conn.prepare_cached(kFtsRanked);
  Candidates direct;
  if (std::optional<std::string> expr = kb_fts_match_expr(q, true)) {
    for (auto& [row, base] : fts_events(fts, reader, *expr)) {
      if (Candidate* present = direct.find(row.event_id)) {
        present->row = std::move(row);
        present->score = base + 3.0;
      } else {
        direct.add(std::move(row), base + 3.0);
      }
    }
  }
  if (direct.list().size() < 8) {
    if (std::optional<std::string> expr = kb_fts_match_expr(q, false)) {
      for (auto& [row, base] : fts_events(fts, reader, *expr)) {
        if (Candidate* present = direct.find(row.event_id)) {
          present->score = std::max(present->score, base);
        } else {
          direct.add(std::move(row), base);
        }
      }
    }
  }
  EntityMap entities;
  KbEntityLinks links = TRY(KbEntityLinks::prepare(conn));
  TRY_STATUS(entity_stage(conn, reader, links, terms, entities, direct));

  std::vector<Candidate>& ranked = direct.list();
  std::stable_sort(ranked.begin(), ranked.end(), before);
  const size_t seed_count = std::min(ranked.size(), kSeeds);
  std::vector<std::string> seed_sources_list;
  std::unordered_set<std::string> seed_sources;
  Json seed_events = Json::array();
  for (size_t i = 0; i < seed_count; ++i) {
    seed_events.push_back(ranked[i].row.event_id);
    if (seed_sources.insert(ranked[i].row.source_id).second) {
      seed_sources_list.push_back(ranked[i].row.source_id);
    }
  }
  // The seed sources an entity was found in: the first, and whether there were others.
  struct SeedSources {
    std::string first;
    bool several = false;
  };
  std::unordered_map<int64_t, SeedSources> entity_seed_sources;
  if (seed_count > 0) {
    CachedStatement cached_rare = TRY(conn.prepare_cached(
        "SELECT e.source_id, ent.entity_id, ent.display_name, ent.entity_type, ent.doc_freq, "
        "ee.weight FROM kb_event_entities ee JOIN kb_entities ent ON ent.entity_id = ee.entity_id "
        "JOIN kb_events e ON e.event_id = ee.event_id WHERE ee.event_id IN (SELECT value FROM "
        "json_each(?1)) AND ent.doc_freq <= ?2"));
    Statement& rare = *cached_rare;
    rare.bind(1, to_json_text(seed_events)).bind(2, cap);
    while (TRY(rare.step())) {
      const int64_t id = TRY(rare.integer(1));
      const int64_t doc_freq = TRY(rare.integer(4));
      const std::string_view source_id = TRY(rare.text_view(0));
      auto [sources, first] = entity_seed_sources.try_emplace(id);
      if (first) {
        sources->second.first = std::string(source_id);
      } else if (source_id != sources->second.first) {
        sources->second.several = true;
      }
      const double weight = TRY(rare.real(5)) * kb_idf(result.total_sources, doc_freq);
      if (!entities.raise(id, weight)) {
        entities.put({id, TRY(rare.text(2)), TRY(rare.text(3)), doc_freq, weight});
      }
    }
  }
  std::vector<SearchEntity>& ranked_entities = entities.list();
  std::stable_sort(ranked_entities.begin(), ranked_entities.end(),
                   [](const SearchEntity& a, const SearchEntity& b) {
                     const bool nan_a = std::isnan(a.weight);
                     const bool nan_b = std::isnan(b.weight);
                     if (nan_a != nan_b) return nan_b;
                     if (!nan_a && a.weight != b.weight) return a.weight > b.weight;
                     return a.doc_freq < b.doc_freq;
                   });
  for (size_t i = 0; i < ranked_entities.size() && i < kTopEntities; ++i) {
    const SearchEntity& e = ranked_entities[i];
    result.top_entities.push_back({e.display_name, e.entity_type, e.doc_freq});
  }

  std::vector<HopCandidate> hop;
  std::vector<std::pair<const std::string*, double>> shared_pool;
  std::unordered_map<std::string, Shared> direct_shared;
  if (hops != 0 && !ranked_entities.empty()) {
    const std::set<std::string> linked = kb_linked_pages(conn, seed_sources_list);
    const std::unordered_set<std::string_view> linked_sources(linked.begin(), linked.end());
    const std::unordered_set<std::string_view> seed_source_views(seed_sources.begin(),
                                                                 seed_sources.end());
    // The heaviest entities that are rare, in ascending id order as the links arrive.
    std::vector<const SearchEntity*> hop_entities;
    for (size_t i = 0; i < ranked_entities.size() && i < kHopEntities; ++i) {
      if (ranked_entities[i].doc_freq <= cap) hop_entities.push_back(&ranked_entities[i]);
    }
    std::sort(hop_entities.begin(), hop_entities.end(),
              [](const SearchEntity* a, const SearchEntity* b) { return a->id < b->id; });
    std::vector<int64_t> rare_ids;
    std::vector<double> hop_idf;
    for (const SearchEntity* entity : hop_entities) {
      rare_ids.push_back(entity->id);
      hop_idf.push_back(kb_idf(result.total_sources, entity->doc_freq));
    }
    // Linked events arrive in ascending id order, so the direct ones are met by walking their
    // sorted ids alongside.
    std::vector<std::string_view> direct_events;
    for (const Candidate& c : ranked) direct_events.push_back(c.row.event_id);
    std::sort(direct_events.begin(), direct_events.end());
    size_t next_direct = 0;
    size_t link_count = 0;
    for (const int64_t id : rare_ids) link_count += TRY(links.of(id))->size();
    hop.reserve(link_count);
    shared_pool.reserve(link_count);
    std::string_view bonus_source;
    bool linked_bonus = false;
    bool outside_bonus = false;
    // Hop rows are scored from the entity links alone (the source is part of the event id);
    // event times are read when the ranking below reaches them.
    TRY_STATUS(kb_for_each_linked_event(
        links, rare_ids, [&](std::string_view event_id, const std::vector<KbLinkPart>& parts) {
          const std::string_view source_id = kb_event_source_id(event_id);
          auto weight_of = [&](const KbLinkPart& part) {
            return (part.weight * hop_entities[part.entity]->weight) * hop_idf[part.entity];
          };
          while (next_direct < direct_events.size() && direct_events[next_direct] < event_id) {
            ++next_direct;
          }
          if (next_direct < direct_events.size() && direct_events[next_direct] == event_id) {
            for (const KbLinkPart& part : parts) {
              const SearchEntity& entity = *hop_entities[part.entity];
              // Found in a seed source other than this event's own.
              auto sources = entity_seed_sources.find(entity.id);
              if (sources != entity_seed_sources.end() &&
                  (sources->second.several || sources->second.first != source_id)) {
                direct_shared[std::string(event_id)].emplace_back(entity.display_name,
                                                                  weight_of(part));
              }
            }
            return;
          }
          HopCandidate& candidate = hop.emplace_back();
          candidate.row.event_id = event_id;
          candidate.source_id = source_id;
          candidate.arrival = {parts.front().entity, parts.front().position};
          candidate.shared_begin = shared_pool.size();
          for (const KbLinkPart& part : parts) {
            const std::string& name = hop_entities[part.entity]->display_name;
            const double w = weight_of(part);
            candidate.score += w;
            const auto begin =
                shared_pool.begin() + static_cast<std::ptrdiff_t>(candidate.shared_begin);
            if (std::none_of(begin, shared_pool.end(),
                             [&](const auto& s) { return *s.first == name; })) {
              shared_pool.emplace_back(&name, w);
            }
          }
          candidate.shared_count = shared_pool.size() - candidate.shared_begin;
          // A source's events arrive one after another (its id starts theirs): its bonuses are
          // looked up once.
          if (source_id != bonus_source) {
            bonus_source = source_id;
            linked_bonus = linked_sources.contains(source_id);
            outside_bonus = !seed_source_views.contains(source_id);
          }
          if (linked_bonus) candidate.score += 1.5;
          if (outside_bonus) candidate.score += 0.6;
        }));
  }

  // Never more hits than asked for: the quota of 4 direct hits is cut for limits under 4.
  size_t quota = max_hits;
  if (!hop.empty()) quota = std::min(max_hits, std::max<size_t>(2 * max_hits / 3, 4));
  std::vector<std::string> snippet_terms;
  {
    std::u32string chars = to_code_points(q);
    std::u32string word;
    for (char32_t c : chars) {
      if (is_white_space(c)) {
        if (!word.empty()) snippet_terms.push_back(from_code_points(word));
        word.clear();
      } else {
        word.push_back(c);
      }
    }
    if (!word.empty()) snippet_terms.push_back(from_code_points(word));
    for (const std::string& term : terms) {
      if (std::find(snippet_terms.begin(), snippet_terms.end(), term) == snippet_terms.end()) {
        snippet_terms.push_back(term);
      }
    }
  }
  std::unordered_map<std::string, int> direct_per_source;
  std::unordered_set<std::string_view> answered;
  for (const Candidate& c : ranked) {
    if (result.hits.size() >= quota) break;
    if (direct_per_source[c.row.source_id] >= 2) continue;
    ++direct_per_source[c.row.source_id];
    std::vector<std::string> names;
    if (auto found = direct_shared.find(c.row.event_id); found != direct_shared.end()) {
      sort_shared(found->second.begin(), found->second.end());
      for (const auto& [name, weight] : found->second) {
        if (names.size() == 3) break;
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
      }
    }
    std::vector<std::string> snippet_with = snippet_terms;
    snippet_with.insert(snippet_with.end(), names.begin(), names.end());
    result.hits.push_back(make_hit(c.row, kb_snippet(c.row.body, snippet_with, kSnippetWidth),
                                   "direct", std::move(names), c.score));
    answered.insert(c.row.event_id);
  }
  std::vector<HopCandidate*> finished;
  for (HopCandidate& c : hop) {
    if (answered.contains(c.row.event_id)) continue;
    const size_t k = c.shared_count;
    c.score *= 1 + 0.35 * static_cast<double>(std::min<size_t>(k == 0 ? 0 : k - 1, 4));
    finished.push_back(&c);
  }
  // In hit order: by score, equal scores in arrival order and each run of them then by time
  // when reached.
  auto higher = [](const HopCandidate* a, const HopCandidate* b) {
    return kb_hit_order(a->score, "", b->score, "");
  };
  auto hit_order = [&](const HopCandidate* a, const HopCandidate* b) {
    if (higher(a, b)) return true;
    if (higher(b, a)) return false;
    return a->arrival < b->arrival;
  };
  // The walk seldom passes more than a few dozen of thousands: only its front is sorted.
  size_t sorted = 0;
  CachedStatement event_time = TRY(conn.prepare_cached(kEventTimeById));
  std::unordered_set<std::string_view> hop_sources;
  size_t ordered = 0;
  for (size_t at = 0; at < finished.size(); ++at) {
    if (result.hits.size() >= max_hits) break;
    if (at == ordered) {
      kb_sort_through(finished, sorted, at, higher, hit_order);
      ordered =
          TRY(kb_order_score_run(*event_time, finished, at, higher,
                                 [](const HopCandidate*, const HopCandidate*) { return false; }));
    }
    const HopCandidate& c = *finished[at];
    if (c.missing) continue;
    if (!hop_sources.insert(c.source_id).second) continue;
    std::optional<KbHitRow> full = TRY(reader.read(std::string(c.row.event_id)));
    if (!full) continue;
    // Shared names are put in weight order only for the candidates answered.
    const auto shared = shared_pool.begin() + static_cast<std::ptrdiff_t>(c.shared_begin);
    sort_shared(shared, shared + static_cast<std::ptrdiff_t>(c.shared_count));
    std::vector<std::string> names;
    for (size_t i = 0; i < c.shared_count && i < 3; ++i) {
      names.push_back(*shared_pool[c.shared_begin + i].first);
    }
    std::vector<std::string> snippet_with = names;
    snippet_with.insert(snippet_with.end(), snippet_terms.begin(), snippet_terms.end());
    result.hits.push_back(make_hit(*full, kb_snippet(full->body, snippet_with, kSnippetWidth),
                                   "hyperedge", std::move(names), c.score));
  }
  result.elapsed_ms = elapsed();
  return result;
}

Result<KbSearchResult> kb_search_body(KbEngine& engine, std::string_view query, uint64_t limit,
                                      unsigned hops) {
  KbSearchResult empty;
  empty.query = std::string(trim_white_space(query));
  if (!engine.enabled) return empty;
  KbGuard guard = TRY(lock_kb(engine));
  if (!guard->conn) return empty;
  Result<KbSearchResult> result = kb_run_search(*guard->conn, query, limit, hops);
  if (!result.ok() && is_damaged_index_error(result.error())) {
    discard_damaged_index(*guard);
    guard.release();
    if (engine.request_pass) engine.request_pass();
  }
  return result;
}

}  // namespace quirlo
