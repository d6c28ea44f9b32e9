// Pages published as web pages on the sync server. "publishedPages" maps each page id to the
// slug the server gave it, so a republish keeps its address and an unpublish knows what to
// delete.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "db/database.h"

namespace quirlo {

struct PublishResult {
  std::string url;
  std::string slug;
};

// Page id to slug; empty when the setting is absent, unreadable or not an object of texts.
std::map<std::string, std::string> published_pages_map(Database& db);

Result<PublishResult> publish_page_web(Database& db, const std::string& page_id,
                                       const std::string& title, const std::string& html);
// Nothing to do (and no server needed) for a page that was never published.
Status unpublish_page_web(Database& db, const std::string& page_id);
// The current server's address of a published page, or nothing.
std::optional<std::string> published_page_url(Database& db, const std::string& page_id);

}  // namespace quirlo
