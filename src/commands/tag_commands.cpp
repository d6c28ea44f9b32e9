// The workspace's tags, read from the tag index of live pages.
#include "commands/content_groups.h"
#include "db/database.h"
#include "db/tag_index.h"
#include "tags/tags.h"

namespace quirlo {
namespace {

Result<std::vector<TagEntry>> list_page_tags(Database& db) {
  std::vector<IndexedTag> indexed;
  {
    DbGuard guard = TRY(lock_db(db));
    indexed = TRY(list_indexed_tags(guard->conn));
  }
  std::vector<TagEntry> entries;
  entries.reserve(indexed.size());
  for (IndexedTag& tag : indexed) {
    entries.push_back(TagEntry{std::move(tag.tag), std::move(tag.page_ids)});
  }
  sort_tag_entries(entries);
  return entries;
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
