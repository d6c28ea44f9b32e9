// The three read-side queries: knowledge search, related content and entity events. Each takes
// the engine lock for its reads and never opens, creates or writes the index.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kb/engine.h"
#include "kb/hits.h"

namespace quirlo {

struct KbSearchResult {
  std::string query;
  uint64_t total_sources = 0;
  uint64_t total_events = 0;
  uint64_t elapsed_ms = 0;
  std::vector<KbHit> hits;
  std::vector<KbEntityInfo> top_entities;
};
Json kb_search_result_json(const KbSearchResult& result);

// limit is clamped to 1..50; hops 0 switches the hop over shared rare entities off.
Result<KbSearchResult> kb_run_search(Connection& conn, std::string_view query, uint64_t limit,
                                     unsigned hops);
Result<KbSearchResult> kb_search_body(KbEngine& engine, std::string_view query, uint64_t limit,
                                      unsigned hops);

struct KbRelatedContext {
  std::string source_kind, ref_id, title, content_text;
};
struct KbRelatedResult {
  std::vector<KbEntityInfo> context_entities;
  std::vector<KbHit> hits;
  uint64_t elapsed_ms = 0;
};
Json kb_related_result_json(const KbRelatedResult& result);
Result<KbRelatedResult> kb_related_for_context_body(KbEngine& engine,
                                                    const KbRelatedContext& context,
                                                    uint64_t limit);

// Events that mention the named entity, newest first.
Result<std::vector<KbHit>> kb_entity_events_body(KbEngine& engine, std::string_view entity_name,
                                                 uint64_t limit);

}  // namespace quirlo
