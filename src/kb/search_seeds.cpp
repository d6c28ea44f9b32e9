// A knowledge search's seed entities (kb_seed_entities in search_direct.h): the rare entities the
// best direct candidates link to, weighed, ranked and named.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "kb/search_direct.h"

namespace quirlo {

Result<std::unordered_map<int64_t, KbSeedSources>> kb_seed_entities(
    Connection& conn, std::vector<std::string_view>& seed_ids, uint64_t total_sources, int64_t cap,
    size_t keep, KbEntityMap& entities) {
  // By each entity's place in the entity list as the links arrive (one lookup a link), then by id
  // for the heaviest, which are kept.
  std::vector<KbSeedSources> seed_sources_at;
  std::unordered_map<int64_t, KbSeedSources> entity_seed_sources;
  if (!seed_ids.empty()) {
    // The seeds' links in one statement, seed by seed in ascending id order and each seed's in
    // ascending entity id order; a row names its seed by its place in the list.
    std::sort(seed_ids.begin(), seed_ids.end());
    CachedStatement cached_rare = TRY(conn.prepare_cached(
        "SELECT j.key, ent.entity_id, ent.doc_freq, ee.weight FROM json_each(?1) j CROSS JOIN "
        "kb_event_entities ee CROSS JOIN kb_entities ent WHERE ee.event_id = j.value AND "
        "ent.entity_id = ee.entity_id AND ent.doc_freq <= ?2"));
    Statement& rare = *cached_rare;
    rare.bind(1, kb_text_list_json(seed_ids)).bind(2, cap);
    while (TRY(rare.step())) {
      const int64_t seed = TRY(rare.integer(0));
      if (seed < 0 || static_cast<size_t>(seed) >= seed_ids.size()) continue;
      // An event id holds its source id.
      const std::string_view source_id = kb_event_source_id(seed_ids[static_cast<size_t>(seed)]);
      const int64_t id = TRY(rare.integer(1));
      const int64_t doc_freq = TRY(rare.integer(2));
      const double weight = TRY(rare.real(3)) * kb_idf(total_sources, doc_freq);
      const auto [at, added] = entities.place(id);
      if (at >= seed_sources_at.size()) seed_sources_at.resize(at + 1);
      KbSeedSources& seen = seed_sources_at[at];
      if (!seen.seen) {
        seen.seen = true;
        seen.first = source_id;
        if (added) {
          KbSearchEntity& entity = entities.list()[at];
          entity.doc_freq = doc_freq;
          entity.weight = weight;
          seen.unnamed = true;
          continue;
        }
      } else if (source_id != seen.first) {
        seen.several = true;
      }
      double& held = entities.list()[at].weight;
      if (weight > held) held = weight;
    }
    rare.reset();
  }
  std::vector<KbSearchEntity>& ranked_entities = entities.list();
  {
    // Only the heaviest are answered or hopped over: their places are sorted (equal ones in
    // arrival order) and each of them moved once; the others are let go.
    std::vector<uint32_t> order(ranked_entities.size());
    std::iota(order.begin(), order.end(), 0);
    const size_t used = std::min(order.size(), keep);
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(used), order.end(),
                      [&](uint32_t i, uint32_t j) {
                        const KbSearchEntity& a = ranked_entities[i];
                        const KbSearchEntity& b = ranked_entities[j];
                        const bool nan_a = std::isnan(a.weight);
                        const bool nan_b = std::isnan(b.weight);
                        if (nan_a != nan_b) return nan_b;
                        if (!nan_a && a.weight != b.weight) return a.weight > b.weight;
                        if (a.doc_freq != b.doc_freq) return a.doc_freq < b.doc_freq;
                        return i < j;
                      });
    std::vector<KbSearchEntity> sorted;
    sorted.reserve(used);
    for (size_t at = 0; at < used; ++at) {
      const uint32_t place = order[at];
      if (place < seed_sources_at.size() && seed_sources_at[place].seen) {
        entity_seed_sources.emplace(ranked_entities[place].id, seed_sources_at[place]);
      }
      sorted.push_back(std::move(ranked_entities[place]));
    }
    ranked_entities.swap(sorted);
  }
  // The names the seeds alone brought, read in one statement.
  std::unordered_map<int64_t, KbSearchEntity*> unnamed;
  std::vector<int64_t> ids;
  for (KbSearchEntity& entity : ranked_entities) {
    auto seen = entity_seed_sources.find(entity.id);
    if (seen == entity_seed_sources.end() || !seen->second.unnamed) continue;
    unnamed.emplace(entity.id, &entity);
    ids.push_back(entity.id);
  }
  if (!ids.empty()) {
    CachedStatement names = TRY(conn.prepare_cached(
        "SELECT ent.entity_id, ent.display_name, ent.entity_type FROM json_each(?1) j CROSS "
        "JOIN kb_entities ent ON ent.entity_id = j.value"));
    names->bind(1, kb_id_list_json(ids));
    // The snapshot that read the entities' links still holds their rows.
    while (TRY(names->step())) {
      KbSearchEntity& entity = *unnamed.at(TRY(names->integer(0)));
      entity.display_name = TRY(names->text(1));
      entity.entity_type = TRY(names->text(2));
    }
    names->reset();
  }
  return entity_seed_sources;
}

}  // namespace quirlo
