// The workspace's tags, read from the tag index of live pages.
#include "commands/content_groups.h"
#include "db/database.h"
#include "db/tag_index.h"
#include "tags/tags.h"
#include "util/json_text.h"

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

// Written straight as text: at 50,000 pages the answer holds as many page ids.
std::string tag_entries_json(const std::vector<TagEntry>& entries) {
  size_t bytes = 2;
  for (const TagEntry& entry : entries) {
    bytes += entry.tag.size() + 24;
    for (const std::string& id : entry.page_ids) bytes += id.size() + 3;
  }
  std::string out;
  out.reserve(bytes);
  append_json_array(out, entries, [](std::string& text, const TagEntry& entry) {
    text += "{\"tag\":";
    append_json_string(text, entry.tag);
    text += ",\"pageIds\":";
    append_json_array(text, entry.page_ids, [](std::string& item, const std::string& id) {
      append_json_string(item, id);
    });
    text += '}';
  });
  return out;
}

}  // namespace

void register_tag_commands(Dispatcher& dispatcher) {
  add_command(dispatcher, "list_page_tags", [](CommandCall& call) -> Result<Json> {
    return json_text_value(tag_entries_json(TRY(list_page_tags(call.state<Database>()))));
  });
}

}  // namespace quirlo
