// The workspace's tags, read from the tag index of live pages.
#include <algorithm>

#include "commands/content_groups.h"
#include "db/database.h"
#include "db/read_beside_writes.h"
#include "db/tag_index.h"
#include "tags/tags.h"
#include "util/json_text.h"

namespace quirlo {
namespace {

// Written straight as text: at 50,000 pages the answer holds as many page ids.
Result<Json> list_page_tags(Database& db) {
  // The index catches up with the last saves under the lock; it is read beside them.
  std::vector<IndexedTag> tags;
  TRY_STATUS(read_beside_writes(
      db,
      [&tags](Connection& conn) -> Status {
        tags = TRY(list_indexed_tags(conn));
        return {};
      },
      catch_up_tag_index));
  std::stable_sort(tags.begin(), tags.end(), [](const IndexedTag& a, const IndexedTag& b) {
    return tag_listed_before(a.pages, a.tag, b.pages, b.tag);
  });
  size_t bytes = 2;
  for (const IndexedTag& tag : tags) bytes += tag.tag.size() + tag.page_ids_json.size() + 24;
  JsonTextBytes text;
  text.reserve(bytes);
  std::string part;
  auto add = [&text](std::string_view piece) {
    text.insert(text.end(), piece.begin(), piece.end());
  };
  add("[");
  for (size_t i = 0; i < tags.size(); ++i) {
    part.assign(i == 0 ? "{\"tag\":" : ",{\"tag\":");
    append_json_string(part, tags[i].tag);
    part += ",\"pageIds\":[";
    add(part);
    add(tags[i].page_ids_json);
    add("]}");
  }
  add("]");
  return json_text_value(std::move(text));
}

}  // namespace

void register_tag_commands(Dispatcher& dispatcher) {
  add_command(dispatcher, "list_page_tags", [](CommandCall& call) -> Result<Json> {
    return list_page_tags(call.state<Database>());
  });
}

}  // namespace quirlo
