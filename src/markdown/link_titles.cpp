/*
 * Makes the newest object on a thread answer of() there until its destructor puts back the one it
 * replaced, so nested objects must end in reverse order, on the thread that made them.
 */
#include "markdown/link_titles.h"

#include "util/unicode.h"

namespace quirlo {
namespace {

thread_local CurrentLinkTitles* active = nullptr;

}  // namespace

CurrentLinkTitles::CurrentLinkTitles(Connection& conn) : conn_(conn), outer_(active) {
  active = this;
}

CurrentLinkTitles::~CurrentLinkTitles() { active = outer_; }

std::optional<std::string> CurrentLinkTitles::of(std::string_view page_id) {
  if (active == nullptr) return std::nullopt;
  std::string id(page_id);
  auto known = active->known_.find(id);
  if (known != active->known_.end()) return known->second;
  std::optional<std::string> title;
  // A title that cannot be read leaves the link as it was stored.
  if (Result<CachedStatement> stmt =
          active->conn_.prepare_cached("SELECT title FROM pages WHERE id = ?1");
      stmt.ok()) {
    (*stmt)->bind(1, id);
    Result<bool> row = (*stmt)->step();
    if (row.ok() && *row) {
      Result<std::string> text = (*stmt)->text(0);
      if (text.ok() && !trim_white_space(*text).empty())
        title = std::string(trim_white_space(*text));
    }
  }
  // Misses and failed reads are kept as nullopt too, so an id is queried once per object.
  active->known_.emplace(std::move(id), title);
  return title;
}

}  // namespace quirlo
