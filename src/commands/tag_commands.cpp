// The workspace's tags, read from the stored plain text of live pages.
#include "commands/content_groups.h"
#include "db/database.h"
#include "tags/tags.h"

namespace quirlo {
namespace {

// Newest page first, so the most recent spelling of a tag is the one shown.
constexpr std::string_view kTaggedBlocksQuery =
    "SELECT b.page_id, b.plain_text\n"
    "    FROM blocks b JOIN pages p ON p.id = b.page_id\n"
    "    WHERE p.is_trashed = 0\n"
    "    AND b.block_type NOT IN ('code', 'mermaid', 'math')\n"
    "    AND instr(b.plain_text, '#') > 0\n"
    "    ORDER BY p.updated_at DESC, b.sort_order ASC";

Result<std::vector<TagEntry>> list_page_tags(Database& db) {
  DbGuard guard = TRY(lock_db(db));
  Statement stmt = TRY(guard->conn.prepare(kTaggedBlocksQuery));
  TagCollector tags;
  while (TRY(stmt.step())) {
    std::string page_id = TRY(stmt.text(0));
    tags.add(page_id, TRY(stmt.text(1)));
  }
  return tags.entries();
}

Json tag_entry_to_json(const TagEntry& entry) {
  Json out = Json::object();
  out["tag"] = entry.tag;
  out["pageIds"] = entry.page_ids;
  return out;
}

}  // namespace

void register_tag_commands(Dispatcher& dispatcher) {
  add_command(dispatcher, "list_page_tags", [](CommandCall& call) -> Result<Json> {
    std::vector<TagEntry> entries = TRY(list_page_tags(call.state<Database>()));
    Json out = Json::array();
    for (const TagEntry& entry : entries) out.push_back(tag_entry_to_json(entry));
    return out;
  });
}

}  // namespace quirlo
