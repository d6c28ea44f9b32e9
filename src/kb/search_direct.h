// The direct candidates of a knowledge search: the best full-text rows of the query, then the
// heaviest events of the entities its terms name. The hop over shared rare entities builds on
// them (search.cpp).
#pragma once

#include <algorithm>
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

// Entities by id in arrival order. Places are found by open addressing over the list: a search
// meets a few hundred entities, and a node allocated for each cost more than reading them.
class KbEntityMap {
 public:
  void put(KbSearchEntity entity) {
    const auto [at, added] = place(entity.id);
    if (added) {
      list_[at] = std::move(entity);
    } else if (entity.weight > list_[at].weight) {
      list_[at].weight = entity.weight;
    }
  }
  // The entity's place in the list, and whether it was added there (with only its id) now: one
  // lookup for what `raise` and then `put` would look up twice.
  std::pair<size_t, bool> place(int64_t id) {
    if (2 * (list_.size() + 1) > slots_.size()) grow();
    size_t& slot = slots_[find(id)];
    if (slot != 0) return {slot - 1, false};
    list_.emplace_back().id = id;
    slot = list_.size();
    return {slot - 1, true};
  }
  // The list; ids may not change while places are still looked up.
  std::vector<KbSearchEntity>& list() { return list_; }
  // Room for `count` entities, so none arriving moves the others.
  void reserve(size_t count) { list_.reserve(count); }

 private:
  // The slot holding the place of `id` (plus one), or the empty one where it would go.
  size_t find(int64_t id) const {
    const size_t mask = slots_.size() - 1;
    size_t at = static_cast<size_t>(static_cast<uint64_t>(id) * 0x9E3779B97F4A7C15ull >> 32) & mask;
    while (slots_[at] != 0 && list_[slots_[at] - 1].id != id) at = (at + 1) & mask;
    return at;
  }
  void grow() {
    slots_.assign(std::max<size_t>(64, 2 * slots_.size()), 0);
    for (size_t place = 0; place < list_.size(); ++place) slots_[find(list_[place].id)] = place + 1;
  }
  std::vector<KbSearchEntity> list_;
  // A power of two of slots, at most half of them used.
  std::vector<size_t> slots_;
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
