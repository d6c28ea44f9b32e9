// Notes that reached the sync server from elsewhere: fetched, then acknowledged one by one so
// that each is delivered once. Outside the server modes there is no inbox and nothing happens.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "db/database.h"
#include "util/json.h"

namespace quirlo {

struct InboxItem {
  int64_t id = 0;
  std::string text;
};

// Malformed items are dropped; a server without an inbox (404) has none.
Result<std::vector<InboxItem>> pull_server_inbox(Database& db);
// Stops at the first refusal: the ids before it stay acknowledged, the rest are not sent.
Status ack_server_inbox(Database& db, std::span<const int64_t> ids);

// The answer of the pull: [{"id", "text"}, ...], each id as decimal text.
Json inbox_items_json(const std::vector<InboxItem>& items);
// Every element decimal text or an integer, within the signed 64-bit range.
Result<std::vector<int64_t>> read_inbox_ids(const Json& value);

}  // namespace quirlo
