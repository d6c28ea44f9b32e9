/*
 * Publishes a page's HTML on the sync server, withdraws it again, and remembers each page's slug
 * in one settings entry. Publishing and withdrawing first read the map without the lock and talk
 * to the server, and only then take the lock, read the map afresh and write their one change. So
 * no request is made while the lock is held, and the second read picks up entries that other calls
 * wrote in the meantime.
 */
#include "sync/publishing.h"

#include <mutex>

#include "sync/server_store.h"
#include "sync/signing.h"
#include "util/json.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

constexpr std::string_view kPublishedPagesKey = "publishedPages";

// Every change to the map is read, changed and written back under this lock: two commands for
// different pages would otherwise drop each other's entry, leaving a public page that can no
// longer be withdrawn.
std::mutex& published_pages_mutex() {
  static std::mutex mutex;
  return mutex;
}

Status write_published_pages(Database& db, const std::map<std::string, std::string>& map) {
  Json object = Json::object();
  // The keys of a std::map are unique, so each append really is a new member.
  for (const auto& [page, slug] : map) append_new_member(object, page, slug);
  return write_setting(db, kPublishedPagesKey, to_json_text(object));
}

// Failures are told apart by their message text, so the callers here depend on the wording of the
// store's errors.
bool mentions(const AppError& error, std::string_view text) {
  return error.kind() == ErrorKind::Validation && error.message().find(text) != std::string::npos;
}

std::string reply_text(const Json& reply, std::string_view key) {
  const Json* value = reply.is_object() ? json_field(reply, key) : nullptr;
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

}  // namespace

std::map<std::string, std::string> published_pages_map(Database& db) {
  std::map<std::string, std::string> out;
  auto settings = read_all_settings(db);
  if (!settings.ok()) return out;
  auto stored = settings->find(std::string(kPublishedPagesKey));
  if (stored == settings->end()) return out;
  auto parsed = parse_json(stored->second);
  if (!parsed.ok() || !parsed->is_object()) return out;
  for (const auto& [page, slug] : parsed->items()) {
    // One value that is not text voids the whole map, including the entries already read.
    if (!slug.is_string()) return {};
    out[page] = slug.get<std::string>();
  }
  return out;
}

Result<PublishResult> publish_page_web(Database& db, const std::string& page_id,
                                       const std::string& title, const std::string& html) {
  std::unique_ptr<ServerStore> store = TRY(require_server_target(db));
  auto known = published_pages_map(db);
  Json body = Json::object();
  body["html"] = html;
  auto stored = known.find(page_id);
  // A page published before sends its old slug, which lets the server keep the address; a first
  // publish sends null.
  body["slug"] = stored == known.end() ? Json(nullptr) : Json(stored->second);
  body["title"] = title;
  auto reply = store->json_request("POST", "/api/v1/publish", body);
  if (!reply.ok()) {
    if (mentions(reply.error(), "404"))
      return AppError::validation("同步服务器版本太旧，不支持发布网页，请先升级服务器");
    return std::move(reply).error();
  }
  PublishResult result{store->base_url() + reply_text(*reply, "path"), reply_text(*reply, "slug")};
  std::lock_guard lock(published_pages_mutex());
  auto map = published_pages_map(db);
  map[page_id] = result.slug;
  TRY_STATUS(write_published_pages(db, map));
  return result;
}

Status unpublish_page_web(Database& db, const std::string& page_id) {
  auto known = published_pages_map(db);
  auto stored = known.find(page_id);
  if (stored == known.end()) return {};
  std::unique_ptr<ServerStore> store = TRY(require_server_target(db));
  // The slug is escaped as a single path segment, so a slash in it cannot change which path is
  // deleted.
  auto reply =
      store->json_request("DELETE", "/api/v1/publish/" + url_escape_segment(stored->second));
  // Already gone on the server counts as done.
  if (!reply.ok() && !mentions(reply.error(), "没有找到") && !mentions(reply.error(), "404"))
    return std::move(reply).error();
  std::lock_guard lock(published_pages_mutex());
  auto map = published_pages_map(db);
  map.erase(page_id);
  return write_published_pages(db, map);
}

std::optional<std::string> published_page_url(Database& db, const std::string& page_id) {
  auto map = published_pages_map(db);
  auto stored = map.find(page_id);
  if (stored == map.end()) return std::nullopt;
  auto target = server_target(db);
  // The slug alone is not an address: without a configured server there is nothing to put it
  // under.
  if (!target.ok() || !*target) return std::nullopt;
  // Slashes at the end are dropped so that the join below has exactly one: "host//" and the slug
  // "abc" give "host/p/abc".
  std::string base((trim_white_space((*target)->url)));
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/p/" + stored->second;
}

}  // namespace quirlo
