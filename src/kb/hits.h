// The read side's shared vocabulary: hits (one indexed event each) with their snippets, entity
// records, the hit order and small index reads.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "db/sqlite.h"
#include "util/json.h"

namespace quirlo {

// The first twelve columns every hit query selects.
inline constexpr std::string_view kHitColumns =
    "e.event_id, e.source_id, s.kind, s.ref_id, s.title, s.icon, s.root_name, e.block_id, "
    "e.line_start, e.heading_path, e.body, e.event_time";

struct KbHitRow {
  std::string event_id, source_id, kind, ref_id, title, icon, root_name;
  std::optional<std::string> block_id;
  std::optional<int64_t> line_start;
  std::string heading_path, body, event_time;
};
Result<KbHitRow> read_hit_row(const Statement& stmt);

// The columns scoring needs before it knows which events it answers: a query over many
// events reads only these and looks the few answered rows up in full afterwards.
inline constexpr std::string_view kHitKeyColumns = "e.event_id, e.source_id, e.event_time";
// A hit row with only its event id, source id and event time, from columns 0 to 2.
Result<KbHitRow> read_hit_key(const Statement& stmt);

// The source id of an event id: an event id is its source id, "#" and a suffix without "#".
std::string_view kb_event_source_id(std::string_view event_id);

// One entity's links in event id order, the ids kept in one buffer.
class KbEntityLinkList {
 public:
  size_t size() const { return links_.size(); }
  std::string_view event_id(size_t at) const { return id_of(links_[at]); }
  double weight(size_t at) const { return links_[at].weight; }

 private:
  friend class KbEntityLinks;
  struct Link {
    size_t offset = 0;
    size_t length = 0;
    double weight = 0;
  };
  std::string_view id_of(const Link& link) const {
    return std::string_view(text_).substr(link.offset, link.length);
  }
  void sort_by_event() {
    auto less = [&](const Link& a, const Link& b) { return id_of(a) < id_of(b); };
    if (!std::is_sorted(links_.begin(), links_.end(), less)) {
      std::sort(links_.begin(), links_.end(), less);
    }
  }
  std::string text_;
  std::vector<Link> links_;
};

// Entity links read from the index that carries their weights, each entity's once per reader,
// so the stages of one query share them.
class KbEntityLinks {
 public:
  static Result<KbEntityLinks> prepare(Connection& conn);
  // The entity's links; they and the event id views they give stay valid as long as this reader.
  Result<const KbEntityLinkList*> of(int64_t entity_id);
  // Reads the links of those of the entities not read yet in one statement, so `of` then finds
  // them: one statement for a few dozen entities costs less than a lookup each.
  Status read_all(const std::vector<int64_t>& entity_ids);

  // The first `limit` of the entity's links in descending event id order into `into` (emptied
  // first). Nothing is kept.
  Status read_descending(int64_t entity_id, size_t limit, KbEntityLinkList& into);
  // A statement stepping through the entity's links in descending event id order from the one
  // before `before` on, selecting (event_id, weight); one of its own for each walk under way.
  Result<CachedStatement> descending_from(int64_t entity_id, const std::string& before);

 private:
  KbEntityLinks(Connection& conn, CachedStatement stmt, CachedStatement first, CachedStatement all)
      : conn_(&conn), stmt_(std::move(stmt)), first_(std::move(first)), all_(std::move(all)) {}
  Connection* conn_;
  CachedStatement stmt_;
  CachedStatement first_;
  CachedStatement all_;
  std::unordered_map<int64_t, KbEntityLinkList> read_;
};

// One entity's link to an event: the entity's place in the ascending ids, the link's place in
// that entity's list, and its weight.
struct KbLinkPart {
  size_t entity = 0;
  size_t position = 0;
  double weight = 0;
};

// The events linked to any entity in `ids` (sorted and made unique here), each once and in
// ascending event id order, with its links in ascending entity id order (the order in which
// SQLite meets the rows of an IN list): visit(event_id, parts). A merge of the sorted lists, so
// no event is looked up.
template <typename Visit>
Status kb_for_each_linked_event(KbEntityLinks& links, std::vector<int64_t>& ids, Visit visit) {
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  std::vector<const KbEntityLinkList*> lists;
  for (int64_t id : ids) lists.push_back(TRY(links.of(id)));
  // Short lists are merged once, by sorting their links together; long ones through a min-heap
  // of lists by their next event id (equal ids by entity order), so the heap stays small.
  constexpr size_t kShortList = 64;
  struct ShortLink {
    std::string_view event_id;
    KbLinkPart part;
  };
  std::vector<ShortLink> shorts;
  std::vector<size_t> heap;
  for (size_t list = 0; list < lists.size(); ++list) {
    const KbEntityLinkList& links_of = *lists[list];
    if (links_of.size() > kShortList) {
      heap.push_back(list);
      continue;
    }
    for (size_t at = 0; at < links_of.size(); ++at) {
      shorts.push_back({links_of.event_id(at), {list, at, links_of.weight(at)}});
    }
  }
  std::sort(shorts.begin(), shorts.end(), [](const ShortLink& a, const ShortLink& b) {
    const int order = a.event_id.compare(b.event_id);
    return order != 0 ? order < 0 : a.part.entity < b.part.entity;
  });
  std::vector<size_t> at(lists.size(), 0);
  auto key = [&](size_t list) { return lists[list]->event_id(at[list]); };
  auto later = [&](size_t a, size_t b) {
    const int order = key(a).compare(key(b));
    return order != 0 ? order > 0 : a > b;
  };
  std::make_heap(heap.begin(), heap.end(), later);
  size_t next_short = 0;
  std::vector<KbLinkPart> parts;
  while (!heap.empty() || next_short < shorts.size()) {
    if (heap.size() == 1 && next_short == shorts.size()) {
      // The last list left is walked without the heap.
      const size_t list = heap.front();
      for (; at[list] < lists[list]->size(); ++at[list]) {
        parts.assign(1, {list, at[list], lists[list]->weight(at[list])});
        visit(lists[list]->event_id(at[list]), parts);
      }
      break;
    }
    std::string_view event_id;
    if (heap.empty()) {
      event_id = shorts[next_short].event_id;
    } else if (next_short == shorts.size()) {
      event_id = key(heap.front());
    } else {
      event_id = std::min(key(heap.front()), shorts[next_short].event_id);
    }
    parts.clear();
    while (!heap.empty() && key(heap.front()) == event_id) {
      const size_t list = heap.front();
      parts.push_back({list, at[list], lists[list]->weight(at[list])});
      if (++at[list] < lists[list]->size()) {
        // The list stays in the heap with its next id: one sift down instead of a pop and a push.
        size_t node = 0;
        while (true) {
          size_t child = 2 * node + 1;
          if (child >= heap.size()) break;
          if (child + 1 < heap.size() && later(heap[child], heap[child + 1])) ++child;
          if (!later(heap[node], heap[child])) break;
          std::swap(heap[node], heap[child]);
          node = child;
        }
      } else {
        std::pop_heap(heap.begin(), heap.end(), later);
        heap.pop_back();
      }
    }
    const size_t from_long = parts.size();
    for (; next_short < shorts.size() && shorts[next_short].event_id == event_id; ++next_short) {
      parts.push_back(shorts[next_short].part);
    }
    // Both runs are in entity order; an event in long and short lists needs them interleaved.
    if (from_long > 0 && from_long < parts.size()) {
      std::sort(parts.begin(), parts.end(),
                [](const KbLinkPart& a, const KbLinkPart& b) { return a.entity < b.entity; });
    }
    visit(event_id, parts);
  }
  return {};
}

// The `count` events with the heaviest summed link weights to the entities in `ids`, read in
// full, heaviest first, with their sums: what SQLite's grouped SUM over an IN list (joined to
// the events and their sources), ordered by the sum with a LIMIT, answers, computed from the
// weight index alone. The lists are walked once, keeping only the best sums: a common entity's
// thousands of links are neither kept nor sorted.
class KbHitRowReader;
Result<std::vector<std::pair<KbHitRow, double>>> kb_heaviest_events(KbHitRowReader& reader,
                                                                    KbEntityLinks& links,
                                                                    std::vector<int64_t> ids,
                                                                    size_t count);

// A JSON list of the texts, for a statement to read through json_each.
std::string kb_text_list_json(const std::vector<std::string_view>& texts);

// The times of the events in a JSON list of ids (?1), each row with its id's place in the list,
// from the index that carries them: SQLite would pick the unique event id index and read the row.
inline constexpr std::string_view kEventTimesByIds =
    "SELECT j.key, ev.event_time FROM json_each(?1) j CROSS JOIN kb_events ev INDEXED BY "
    "idx_kb_events_time ON ev.event_id = j.value";

// A candidate held in a list or pointed to from one.
template <typename Candidate>
Candidate& kb_candidate(Candidate& candidate) {
  return candidate;
}
template <typename Candidate>
Candidate& kb_candidate(Candidate* candidate) {
  return *candidate;
}

// Candidates sorted by score alone get their event times only when a walk reaches them. For the
// run of equal scores starting at `begin` in `list` (of candidates or pointers to them): reads
// their times together with `event_times` (kEventTimesByIds; an event without a row marks its
// candidate `missing`), orders the run by the later time and then by `tie` (stably), and answers
// where the run ends.
template <typename Item, typename Higher, typename Tie>
Result<size_t> kb_order_score_run(Statement& event_times, std::vector<Item>& list, size_t begin,
                                  Higher higher, Tie tie) {
  size_t end = begin + 1;
  while (end < list.size() && !higher(list[begin], list[end])) ++end;
  std::vector<std::string_view> ids;
  for (size_t i = begin; i < end; ++i) {
    auto& candidate = kb_candidate(list[i]);
    candidate.missing = true;
    ids.push_back(candidate.row.event_id);
  }
  event_times.reset();
  event_times.bind(1, kb_text_list_json(ids));
  while (TRY(event_times.step())) {
    const int64_t at = TRY(event_times.integer(0));
    if (at < 0 || static_cast<size_t>(at) >= ids.size()) continue;
    auto& candidate = kb_candidate(list[begin + static_cast<size_t>(at)]);
    candidate.missing = false;
    candidate.row.event_time = TRY(event_times.text(1));
  }
  event_times.reset();
  std::stable_sort(list.begin() + static_cast<std::ptrdiff_t>(begin),
                   list.begin() + static_cast<std::ptrdiff_t>(end),
                   [&](const Item& a, const Item& b) {
                     const auto& time_a = kb_candidate(a).row.event_time;
                     const auto& time_b = kb_candidate(b).row.event_time;
                     if (time_a != time_b) return time_a > time_b;
                     return tie(a, b);
                   });
  return end;
}

// Sorts `list` by `order` (a strict total order that `higher` coarsens) lazily, a growing chunk
// at a time: afterwards its first `sorted` items are the smallest in order and reach past `at`
// and past the run of items that `higher` does not tell from the one at `at`. `sorted` starts
// at 0 and only this changes it.
template <typename Item, typename Higher, typename Order>
void kb_sort_through(std::vector<Item>& list, size_t& sorted, size_t at, Higher higher,
                     Order order) {
  while (sorted < list.size() && (sorted <= at || !higher(list[at], list[sorted - 1]))) {
    const size_t next = std::min(list.size(), sorted + std::max<size_t>(64, sorted));
    std::partial_sort(list.begin() + static_cast<std::ptrdiff_t>(sorted),
                      list.begin() + static_cast<std::ptrdiff_t>(next), list.end(), order);
    sorted = next;
  }
}

// Looks up whole hit rows by event id.
class KbHitRowReader {
 public:
  static Result<KbHitRowReader> prepare(Connection& conn);
  // Nothing when the event (or its source) is not in the index.
  Result<std::optional<KbHitRow>> read(const std::string& event_id);
  // The rows of the events in one statement, in the order of their ids: a statement a row cost
  // more than the rows themselves.
  Result<std::vector<std::optional<KbHitRow>>> read_all(
      const std::vector<std::string_view>& event_ids);

 private:
  KbHitRowReader(CachedStatement one, CachedStatement all)
      : one_(std::move(one)), all_(std::move(all)) {}
  CachedStatement one_;
  CachedStatement all_;
};

struct KbHit {
  KbHitRow row;
  std::string snippet;
  std::string match_kind;
  std::vector<std::string> shared_entities;
  double score = 0;
};
Json kb_hits_json(const std::vector<KbHit>& hits);
KbHit make_hit(const KbHitRow& row, std::string snippet, std::string match_kind,
               std::vector<std::string> shared, double score);

struct KbEntityInfo {
  std::string name, entity_type;
  int64_t doc_freq = 0;
};
Json kb_entities_json(const std::vector<KbEntityInfo>& entities);

// The body (valid UTF-8, as rows are read) around the first term found (ignoring case), at most
// `width` characters plus an ellipsis at each cut end.
std::string kb_snippet(std::string_view text, const std::vector<std::string>& terms, size_t width);

// Score descending (NaN last), then event time descending. Inline: rankings call it for every
// pair they compare.
inline bool kb_hit_order(double score_a, std::string_view time_a, double score_b,
                         std::string_view time_b) {
  // NaN sorts after every number, so the order stays strict and weak.
  const bool nan_a = std::isnan(score_a);
  const bool nan_b = std::isnan(score_b);
  if (nan_a != nan_b) return nan_b;
  if (!nan_a && score_a != score_b) return score_a > score_b;
  return time_a > time_b;
}

// "page:" ids of the pages linked to or from the given sources' pages, unordered and perhaps more
// than once; never fails.
std::vector<std::string> kb_linked_pages(Connection& conn,
                                         const std::vector<std::string>& source_ids);
std::string kb_id_list_json(const std::vector<int64_t>& ids);
// Rare-entity idf over an index of `sources` sources, at least 0.25.
double kb_idf(uint64_t sources, int64_t doc_freq);
// The largest doc_freq an entity may have to count as rare.
int64_t kb_rare_cap(uint64_t sources);

}  // namespace quirlo
