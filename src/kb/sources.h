// What the index is made of: sources (workspace pages and note files of mounted folders) cut into
// events, the text pieces that search and related content answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/select_options.h"
#include "db/sqlite.h"
#include "util/error.h"

namespace quirlo {

struct KbEvent {
  std::string event_id;
  std::optional<int64_t> line_start;
  std::string heading_path;
  std::string body;
  std::string content;  // markup scanned for links, tags and code; not stored
  std::vector<std::string> db_values;
  std::string event_time;
  std::optional<std::string> block_id;
};

struct KbPageBlock {
  std::string id, block_type, content, plain_text, props_json, updated_at;
};
struct KbPageColumn {
  std::string id, name, col_type;
  std::vector<SelectOption> options;
};
struct KbPageRow {
  std::string id, cells_json, updated_at;
};

struct KbPageSource {
  std::string id, title, icon, page_type, updated_at;
  std::vector<KbPageBlock> blocks;
  std::vector<KbPageColumn> columns;
  std::vector<KbPageRow> rows;
};

// The live page with that id; nothing when it is missing or trashed. The caller holds the
// workspace lock.
Result<std::optional<KbPageSource>> kb_load_page_source(Connection& conn, const std::string& id);
// Every live page, in sort order, read with one statement per table.
Result<std::vector<KbPageSource>> kb_load_all_page_sources(Connection& conn);
std::string kb_page_content_hash(const KbPageSource& page);
struct KbPageHash {
  std::string id, hash;
};
// Every live page's kb_page_content_hash, in sort order, hashed from its rows as they are read
// (no page is built).
Result<std::vector<KbPageHash>> kb_live_page_hashes(Connection& conn);
// Whether the page starts with its encryption envelope.
bool kb_page_is_encrypted(const KbPageSource& page);
// Never empty: a page without text gives its "#title" event.
std::vector<KbEvent> kb_events_from_page(const KbPageSource& page, const std::string& source_id);
// The events of a note file's text.
std::vector<KbEvent> kb_events_from_markdown(const std::string& source_id, const std::string& title,
                                             std::string_view text, const std::string& event_time);

using KbPageLinks = std::vector<std::pair<std::string, std::string>>;
// Links between live pages; with a page id, only those from or to that page.
Result<KbPageLinks> kb_read_live_page_links(Connection& conn,
                                            const std::optional<std::string>& page_id = {});
// Every link between the pages listed (the live ones, as just read), in table order.
Result<KbPageLinks> kb_read_page_links_among(Connection& conn,
                                             const std::vector<KbPageHash>& pages);

}  // namespace quirlo
