#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "kb/entities.h"
#include "kb/queries.h"
#include "kb/search_direct.h"
#include "kb/store.h"
#include "kb/tokenizer.h"
#include "kb/writer.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

constexpr size_t kSeeds = 16;
constexpr size_t kHopEntities = 36;
constexpr size_t kTopEntities = 10;
constexpr size_t kSnippetWidth = 160;

using Shared = std::vector<std::pair<std::string, double>>;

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

bool before(const KbCandidate& a, const KbCandidate& b) {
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
  const std::vector<std::string> terms = kb_query_terms(q);
  const int64_t cap = kb_rare_cap(result.total_sources);

  KbHitRowReader reader = TRY(KbHitRowReader::prepare(conn));
  KbEntityLinks links = TRY(KbEntityLinks::prepare(conn));
  KbCandidates direct;
  KbEntityMap entities;
  TRY_STATUS(kb_direct_candidates(conn, reader, links, q, terms, entities, direct));

  std::vector<KbCandidate>& ranked = direct.list();
  std::stable_sort(ranked.begin(), ranked.end(), before);
  const size_t seed_count = std::min(ranked.size(), kSeeds);
  std::vector<std::string> seed_sources_list;
  std::unordered_set<std::string> seed_sources;
  std::vector<std::string_view> seed_ids;
  for (size_t i = 0; i < seed_count; ++i) {
    seed_ids.push_back(ranked[i].row.event_id);
    if (seed_sources.insert(ranked[i].row.source_id).second) {
      seed_sources_list.push_back(ranked[i].row.source_id);
    }
  }
  const std::unordered_map<int64_t, KbSeedSources> entity_seed_sources = TRY(kb_seed_entities(
      conn, seed_ids, result.total_sources, cap, std::max(kTopEntities, kHopEntities), entities));
  std::vector<KbSearchEntity>& ranked_entities = entities.list();
  for (size_t i = 0; i < ranked_entities.size() && i < kTopEntities; ++i) {
    const KbSearchEntity& e = ranked_entities[i];
    result.top_entities.push_back({e.display_name, e.entity_type, e.doc_freq});
  }

  std::vector<HopCandidate> hop;
  std::vector<std::pair<const std::string*, double>> shared_pool;
  std::unordered_map<std::string, Shared> direct_shared;
  // In hit order: by score, equal scores in arrival order and each run of them then by time
  // when reached.
  auto higher_score = [](double a, double b) { return kb_hit_order(a, "", b, ""); };
  auto higher = [&](const HopCandidate* a, const HopCandidate* b) {
    return higher_score(a->score, b->score);
  };
  auto hit_order = [&](const HopCandidate* a, const HopCandidate* b) {
    if (higher(a, b)) return true;
    if (higher(b, a)) return false;
    return a->arrival < b->arrival;
  };
  // Whether the hop met any candidate, kept or not.
  bool any_hop = false;
  // Whether a candidate was passed over for scoring below the kept ones.
  bool hop_cut = false;
  std::vector<std::string> linked;
  std::unordered_set<std::string_view> linked_sources;
  std::unordered_set<std::string_view> seed_source_views;
  // The heaviest entities that are rare, in ascending id order as the links arrive.
  std::vector<const KbSearchEntity*> hop_entities;
  std::vector<int64_t> rare_ids;
  std::vector<double> hop_idf;
  // Linked events arrive in ascending id order, so the direct ones are met by walking their
  // sorted ids alongside.
  std::vector<std::string_view> direct_events;
  const bool hop_runs = hops != 0 && !ranked_entities.empty();
  if (hop_runs) {
    linked = kb_linked_pages(conn, seed_sources_list);
    linked_sources.insert(linked.begin(), linked.end());
    seed_source_views.insert(seed_sources.begin(), seed_sources.end());
    for (size_t i = 0; i < ranked_entities.size() && i < kHopEntities; ++i) {
      if (ranked_entities[i].doc_freq <= cap) hop_entities.push_back(&ranked_entities[i]);
    }
    std::sort(hop_entities.begin(), hop_entities.end(),
              [](const KbSearchEntity* a, const KbSearchEntity* b) { return a->id < b->id; });
    for (const KbSearchEntity* entity : hop_entities) {
      rare_ids.push_back(entity->id);
      hop_idf.push_back(kb_idf(result.total_sources, entity->doc_freq));
    }
    for (const KbCandidate& c : ranked) direct_events.push_back(c.row.event_id);
    std::sort(direct_events.begin(), direct_events.end());
  }
  bool first_gather = true;
  // Gathers the hop's candidates, keeping a prefix of the hit order closed over equal scores
  // that holds at least `keep` sources: the walk below, one hit a source, meets the same
  // candidates in the same order as over all of them until it runs past it.
  auto gather_hop = [&](size_t keep) -> Status {
    if (!hop_runs) return {};
    hop.clear();
    shared_pool.clear();
    hop_cut = false;
    size_t next_direct = 0;
    std::string_view bonus_source;
    bool linked_bonus = false;
    bool outside_bonus = false;
    // Below this score nothing is kept, once `limited`.
    double floor = 0;
    bool limited = false;
    std::vector<std::pair<const std::string*, double>> names;
    // When there are twice as many as last kept, keeps those scoring at least as high as the
    // best of the `keep`-th source met in hit order: the candidates after them are dropped.
    size_t next_cut = 2 * keep;
    std::vector<std::pair<double, std::string_view>> order;
    std::unordered_set<std::string_view> sources;
    auto cut = [&] {
      order.clear();
      for (const HopCandidate& c : hop) order.emplace_back(c.score, c.source_id);
      std::sort(order.begin(), order.end(),
                [&](const auto& a, const auto& b) { return higher_score(a.first, b.first); });
      sources.clear();
      size_t at = 0;
      for (; at < order.size(); ++at) {
        sources.insert(order[at].second);
        if (sources.size() == keep) break;
      }
      next_cut = 2 * hop.size();
      if (at == order.size()) return;
      floor = order[at].first;
      limited = true;
      // Kept candidates and their names move down in place, in order.
      size_t kept = 0;
      size_t pooled = 0;
      for (HopCandidate& c : hop) {
        if (higher_score(floor, c.score)) {
          hop_cut = true;
          continue;
        }
        for (size_t i = 0; i < c.shared_count; ++i) {
          shared_pool[pooled + i] = shared_pool[c.shared_begin + i];
        }
        c.shared_begin = pooled;
        pooled += c.shared_count;
        hop[kept++] = c;
      }
      next_cut = std::max(2 * keep, 2 * kept);
      hop.resize(kept);
      shared_pool.resize(pooled);
    };
    // Room for every candidate, so nothing grows as they arrive: growing them query by query
    // measured slower, the statements after them included.
    TRY_STATUS(links.read_all(rare_ids));
    size_t link_count = 0;
    for (const int64_t id : rare_ids) link_count += TRY(links.of(id))->size();
    hop.reserve(link_count);
    shared_pool.reserve(link_count);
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
            if (!first_gather) return;
            for (const KbLinkPart& part : parts) {
              const KbSearchEntity& entity = *hop_entities[part.entity];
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
          any_hop = true;
          double score = 0;
          names.clear();
          for (const KbLinkPart& part : parts) {
            const std::string& name = hop_entities[part.entity]->display_name;
            const double w = weight_of(part);
            score += w;
            if (std::none_of(names.begin(), names.end(),
                             [&](const auto& s) { return *s.first == name; })) {
              names.emplace_back(&name, w);
            }
          }
          // A source's events arrive one after another (its id starts theirs): its bonuses
          // are looked up once.
          if (source_id != bonus_source) {
            bonus_source = source_id;
            linked_bonus = linked_sources.contains(source_id);
            outside_bonus = !seed_source_views.contains(source_id);
          }
          if (linked_bonus) score += 1.5;
          if (outside_bonus) score += 0.6;
          const size_t k = names.size();
          score *= 1 + 0.35 * static_cast<double>(std::min<size_t>(k == 0 ? 0 : k - 1, 4));
          if (limited && higher_score(floor, score)) {
            hop_cut = true;
            return;
          }
          HopCandidate& candidate = hop.emplace_back();
          candidate.row.event_id = event_id;
          candidate.source_id = source_id;
          candidate.score = score;
          candidate.arrival = {parts.front().entity, parts.front().position};
          candidate.shared_begin = shared_pool.size();
          candidate.shared_count = k;
          shared_pool.insert(shared_pool.end(), names.begin(), names.end());
          if (hop.size() >= next_cut) cut();
        }));
    first_gather = false;
    return {};
  };
  // The walk answers one candidate a source and passes over only those whose event is gone.
  const size_t first_keep = 2 * max_hits + 16;
  TRY_STATUS(gather_hop(first_keep));

  // Never more hits than asked for: the quota of 4 direct hits is cut for limits under 4.
  size_t quota = max_hits;
  if (any_hop) quota = std::min(max_hits, std::max<size_t>(2 * max_hits / 3, 4));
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
  for (const KbCandidate& c : ranked) {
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
  CachedStatement event_times = TRY(conn.prepare_cached(kEventTimesByIds));
  const size_t direct_hits = result.hits.size();
  for (size_t keep = first_keep;; keep *= 2) {
    if (keep != first_keep) {
      // The walk ran past the candidates kept: again, keeping more.
      result.hits.resize(direct_hits);
      TRY_STATUS(gather_hop(keep));
    }
    std::vector<HopCandidate*> finished;
    for (HopCandidate& c : hop) {
      if (!answered.contains(c.row.event_id)) finished.push_back(&c);
    }
    // Only the front the walk reaches is sorted.
    size_t sorted = 0;
    std::unordered_set<std::string_view> hop_sources;
    size_t ordered = 0;
    // The walk picks as many as hits are still wanted and reads their rows together; a pick
    // whose row is gone leaves its place to the walk's next round.
    std::vector<const HopCandidate*> picked;
    std::vector<std::string_view> picked_ids;
    for (size_t at = 0; at < finished.size() && result.hits.size() < max_hits;) {
      picked.clear();
      picked_ids.clear();
      for (; at < finished.size() && result.hits.size() + picked.size() < max_hits; ++at) {
        if (at == ordered) {
          kb_sort_through(finished, sorted, at, higher, hit_order);
          ordered = TRY(
              kb_order_score_run(*event_times, finished, at, higher,
                                 [](const HopCandidate*, const HopCandidate*) { return false; }));
        }
        const HopCandidate& c = *finished[at];
        if (c.missing) continue;
        if (!hop_sources.insert(c.source_id).second) continue;
        picked.push_back(&c);
        picked_ids.push_back(c.row.event_id);
      }
      std::vector<std::optional<KbHitRow>> rows = TRY(reader.read_all(picked_ids));
      for (size_t i = 0; i < picked.size(); ++i) {
        if (!rows[i]) continue;
        const HopCandidate& c = *picked[i];
        const KbHitRow& full = *rows[i];
        // Shared names are put in weight order only for the candidates answered.
        const auto shared = shared_pool.begin() + static_cast<std::ptrdiff_t>(c.shared_begin);
        sort_shared(shared, shared + static_cast<std::ptrdiff_t>(c.shared_count));
        std::vector<std::string> names;
        for (size_t n = 0; n < c.shared_count && n < 3; ++n) {
          names.push_back(*shared_pool[c.shared_begin + n].first);
        }
        std::vector<std::string> snippet_with = names;
        snippet_with.insert(snippet_with.end(), snippet_terms.begin(), snippet_terms.end());
        result.hits.push_back(make_hit(full, kb_snippet(full.body, snippet_with, kSnippetWidth),
                                       "hyperedge", std::move(names), c.score));
      }
    }
    if (result.hits.size() >= max_hits || !hop_cut) break;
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
