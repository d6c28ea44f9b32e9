/*
 * Fetches and acknowledges inbox notes over the sync server's JSON interface, and converts their
 * ids for the page. Pulling is lenient, so odd items or a server without an inbox do not fail it,
 * whereas ids coming back from the page are checked strictly. Nothing is remembered between calls:
 * a pulled note stays on the server until it is acknowledged.
 */
#include "sync/server_inbox.h"

#include <charconv>

#include "sync/server_store.h"

namespace quirlo {
Result<std::vector<InboxItem>> pull_server_inbox(Database& db) {
  std::vector<InboxItem> items;
  std::optional<ServerTarget> target = TRY(server_target(db));
  if (!target) return items;
  std::unique_ptr<ServerStore> store = TRY(open_server_store(target->url, target->token));
  Result<Json> reply = store->json_request("GET", "/api/v1/inbox");
  if (!reply.ok()) {
    const AppError& error = reply.error();
    // Recognised by the message, which contains "404" only when the server gave no wording of its
    // own or used that number itself; a 404 with another message is returned as an error.
    if (error.kind() == ErrorKind::Validation && error.message().find("404") != std::string::npos)
      return items;
    return std::move(reply).error();
  }
  const Json* list = reply->is_object() ? json_field(*reply, "items") : nullptr;
  if (list == nullptr || !list->is_array()) return items;
  for (const Json& element : *list) {
    const Json* id = element.is_object() ? json_field(element, "id") : nullptr;
    const Json* text = element.is_object() ? json_field(element, "text") : nullptr;
    // Skipping keeps one bad item from blocking the others.
    if (id == nullptr || text == nullptr || !text->is_string()) continue;
    Result<int64_t> number = read_json_i64(*id);
    if (!number.ok()) continue;
    items.push_back({*number, text->get<std::string>()});
  }
  return items;
}

Status ack_server_inbox(Database& db, std::span<const int64_t> ids) {
  // Returns before the settings are read, so an empty list succeeds even with an unusable server
  // address.
  if (ids.empty()) return {};
  std::optional<ServerTarget> target = TRY(server_target(db));
  if (!target) return {};
  std::unique_ptr<ServerStore> store = TRY(open_server_store(target->url, target->token));
  // One request per id, in the given order; TRY leaves the loop at the first error.
  for (int64_t id : ids) TRY(store->json_request("DELETE", "/api/v1/inbox/" + std::to_string(id)));
  return {};
}

Json inbox_items_json(const std::vector<InboxItem>& items) {
  Json out = Json::array();
  for (const InboxItem& item : items) {
    Json entry = Json::object();
    // As text: the page reads JSON numbers as doubles, exact only up to 2^53.
    entry["id"] = std::to_string(item.id);
    entry["text"] = item.text;
    out.push_back(std::move(entry));
  }
  return out;
}

Result<std::vector<int64_t>> read_inbox_ids(const Json& value) {
  if (!value.is_array()) return invalid_type(value, "a sequence");
  std::vector<int64_t> ids;
  ids.reserve(value.size());
  for (const Json& element : value) {
    if (!element.is_string()) {
      ids.push_back(TRY(read_json_i64(element)));
      continue;
    }
    const std::string text = element.get<std::string>();
    int64_t id = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    // from_chars stops at the first character that does not fit: "1x" yields 1 with end before the
    // "x", so end must be compared too. A value past the 64-bit range sets ec.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
      return invalid_type(element, "i64");
    ids.push_back(id);
  }
  return ids;
}

}  // namespace quirlo
