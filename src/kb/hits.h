// The read side's shared vocabulary: hits (one indexed event each) with their snippets, entity
// records, the hit order and small index reads.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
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

// Looks up whole hit rows by event id.
class KbHitRowReader {
 public:
  static Result<KbHitRowReader> prepare(Connection& conn);
  // Nothing when the event (or its source) is not in the index.
  Result<std::optional<KbHitRow>> read(const std::string& event_id);

 private:
  KbHitRowReader() = default;
  Statement stmt_;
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

// The body around the first term found (ignoring case), at most `width` characters plus an
// ellipsis at each cut end.
std::string kb_snippet(std::string_view text, const std::vector<std::string>& terms, size_t width);

// Score descending (NaN last), then event time descending.
bool kb_hit_order(double score_a, const std::string& time_a, double score_b,
                  const std::string& time_b);

Result<std::pair<uint64_t, uint64_t>> kb_count_sources_events(Connection& conn);
// "page:" ids of the pages linked to or from the given sources' pages; never fails.
std::set<std::string> kb_linked_pages(Connection& conn, const std::vector<std::string>& source_ids);
std::string kb_id_list_json(const std::vector<int64_t>& ids);
// Rare-entity idf over an index of `sources` sources, at least 0.25.
double kb_idf(uint64_t sources, int64_t doc_freq);
// The largest doc_freq an entity may have to count as rare.
int64_t kb_rare_cap(uint64_t sources);

}  // namespace quirlo
