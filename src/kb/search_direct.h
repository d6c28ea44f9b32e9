// The direct candidates of a knowledge search: the best full-text rows of the query, then the
// heaviest events of the entities its terms name. The hop over shared rare entities builds on
// them (search.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/sqlite.h"
#include "kb/hits.h"

namespace quirlo {

struct KbCandidate {
  KbHitRow row;
  double score = 0;
};

// Candidates keyed by event id, kept in the order they arrived.
class KbCandidates {
 public:
  KbCandidate* find(const std::string& event_id) {
    auto found = index_.find(event_id);
    return found == index_.end() ? nullptr : &list_[found->second];
  }
  KbCandidate& add(KbHitRow row, double score) {
    index_.emplace(row.event_id, list_.size());
    list_.push_back({std::move(row), score});
    return list_.back();
  }
  std::vector<KbCandidate>& list() { return list_; }
  bool empty() const { return list_.empty(); }

 private:
  std::vector<KbCandidate> list_;
  std::unordered_map<std::string, size_t> index_;
};

struct KbSearchEntity {
  int64_t id = 0;
  std::string display_name, entity_type;
  int64_t doc_freq = 0;
  double weight = 0;
};

class KbEntityMap {
 public:
  void put(KbSearchEntity entity) {
    auto found = index_.find(entity.id);
    if (found == index_.end()) {
      index_.emplace(entity.id, list_.size());
      list_.push_back(std::move(entity));
    } else if (entity.weight > list_[found->second].weight) {
      list_[found->second].weight = entity.weight;
    }
  }
  // The entity's place in the list, and whether it was added there (with only its id) now: one
  // lookup for what `raise` and then `put` would look up twice.
  std::pair<size_t, bool> place(int64_t id) {
    auto [found, added] = index_.try_emplace(id, list_.size());
    if (added) list_.emplace_back().id = id;
    return {found->second, added};
  }
  std::vector<KbSearchEntity>& list() { return list_; }

 private:
  std::vector<KbSearchEntity> list_;
  std::unordered_map<int64_t, size_t> index_;
};

// The seed sources an entity was found in (views of the seeds' event ids): the first, and
// whether there were others; and whether the seeds alone brought it, so its names were unread.
struct KbSeedSources {
  std::string_view first;
  bool seen = false;
  bool several = false;
  bool unnamed = false;
};

// Adds the entities the seeds (event ids, sorted here) link to with a doc_freq up to `cap` to
// `entities` (each weighed by its heaviest link), keeps the `keep` heaviest in order (equal ones
// in arrival order), names those the seeds alone brought and answers the seed sources of those
// kept that the seeds link to, by entity id.
Result<std::unordered_map<int64_t, KbSeedSources>> kb_seed_entities(
    Connection& conn, std::vector<std::string_view>& seed_ids, uint64_t total_sources, int64_t cap,
    size_t keep, KbEntityMap& entities);

// The entity names a query's text holds, heaviest first.
std::vector<std::string> kb_query_terms(const std::string& q);

// Adds the full-text rows of the query (all its terms, or any when those give few) and the
// heaviest events of the entities its terms name to `direct`, and those entities to `entities`.
Status kb_direct_candidates(Connection& conn, KbHitRowReader& reader, KbEntityLinks& links,
                            const std::string& q, const std::vector<std::string>& terms,
                            KbEntityMap& entities, KbCandidates& direct);

}  // namespace quirlo
