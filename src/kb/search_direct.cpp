#include "kb/search_direct.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "db/bm25_best.h"
#include "kb/entities.h"
#include "kb/tokenizer.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

constexpr size_t kMaxQueryTerms = 12;
constexpr int64_t kFtsRows = 24;
constexpr size_t kEntityEvents = 16;

// bm25_best scores only the rows that can be among the best asked for; ranking reads no event id.
// The best rows are ranked on the full-text table alone and only they are read in full, by the
// rowid each shares with its event, in the same statement and in rank order.
std::string fts_ranked_sql(bool best) {
  return "SELECT " + std::string(kHitColumns) + ", f.rank_score FROM (SELECT rowid, " +
         (best ? "bm25_best(kb_events_fts, ?2, " : "bm25(kb_events_fts, ") +
         "3.0, 2.0, 1.0) AS rank_score FROM kb_events_fts WHERE kb_events_fts MATCH ?1 "
         "ORDER BY rank_score ASC LIMIT ?2) f CROSS JOIN kb_events e ON e.rowid = f.rowid CROSS "
         "JOIN kb_sources s ON s.source_id = e.source_id";
}

// A full-text query's rows with their base scores; a failure yields no rows.
std::vector<std::pair<KbHitRow, double>> fts_events(Result<CachedStatement>& ranked,
                                                    const std::string& expr) {
  std::vector<std::pair<KbHitRow, double>> rows;
  if (!ranked.ok()) return rows;
  Statement& stmt = **ranked;
  stmt.reset();
  stmt.bind(1, expr).bind(2, kFtsRows);
  while (true) {
    Result<bool> more = stmt.step();
    if (!more.ok()) return {};
    if (!*more) break;
    Result<KbHitRow> row = read_hit_row(stmt);
    Result<double> rank = stmt.real(12);
    if (!row.ok() || !rank.ok()) return {};
    const double base = std::isnan(*rank) ? 0.1 : std::max(-*rank, 0.1);
    rows.emplace_back(std::move(row).value(), base);
  }
  stmt.reset();
  return rows;
}

Status entity_stage(Connection& conn, KbHitRowReader& reader, KbEntityLinks& links,
                    const std::vector<std::string>& terms, KbEntityMap& entities,
                    KbCandidates& direct) {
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
      KbSearchEntity entity{TRY(lookup.integer(0)), TRY(lookup.text(1)), TRY(lookup.text(2)),
                            TRY(lookup.integer(3)), 0};
      entity.weight = ascii_lower(entity.display_name) == term ? 2.4 : 1.4;
      entities.put(std::move(entity));
    }
  }
  if (entities.list().empty()) return {};
  std::vector<int64_t> ids;
  for (const KbSearchEntity& entity : entities.list()) ids.push_back(entity.id);
  for (auto& [row, sum] : TRY(kb_heaviest_events(reader, links, std::move(ids), kEntityEvents))) {
    const double s = 0.8 * sum;
    if (KbCandidate* present = direct.find(row.event_id)) {
      present->score += 0.4 * s;
    } else {
      direct.add(std::move(row), s);
    }
  }
  return {};
}

}  // namespace

std::vector<std::string> kb_query_terms(const std::string& q) {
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

Status kb_direct_candidates(Connection& conn, KbHitRowReader& reader, KbEntityLinks& links,
                            const std::string& q, const std::vector<std::string>& terms,
                            KbEntityMap& entities, KbCandidates& direct) {
  Result<CachedStatement> fts = prepare_best_ranked(conn, fts_ranked_sql);
  const std::optional<std::string> all_expr = kb_fts_match_expr(q, true);
  if (all_expr) {
    for (auto& [row, base] : fts_events(fts, *all_expr)) {
      if (KbCandidate* present = direct.find(row.event_id)) {
        present->row = std::move(row);
        present->score = base + 3.0;
      } else {
        direct.add(std::move(row), base + 3.0);
      }
    }
  }
  if (direct.list().size() < 8) {
    // A query of one token (two Han characters make one) asks the same again: its rows are
    // all present with higher scores.
    std::optional<std::string> expr = kb_fts_match_expr(q, false);
    if (expr && expr != all_expr) {
      for (auto& [row, base] : fts_events(fts, *expr)) {
        if (KbCandidate* present = direct.find(row.event_id)) {
          present->score = std::max(present->score, base);
        } else {
          direct.add(std::move(row), base);
        }
      }
    }
  }
  return entity_stage(conn, reader, links, terms, entities, direct);
}

}  // namespace quirlo
