// The titles page links are written with. A page link stores the title it had when it was made;
// while a CurrentLinkTitles lives on a thread, the Markdown written there names each linked page
// by its title as stored now, so a renamed page's links still reach it when read back.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "db/sqlite.h"

namespace quirlo {

class CurrentLinkTitles {
 public:
  explicit CurrentLinkTitles(Connection& conn);
  ~CurrentLinkTitles();
  CurrentLinkTitles(const CurrentLinkTitles&) = delete;
  CurrentLinkTitles& operator=(const CurrentLinkTitles&) = delete;

  // The page's title now; nothing when the page is gone, its title is blank or no
  // CurrentLinkTitles lives on this thread.
  static std::optional<std::string> of(std::string_view page_id);

 private:
  Connection& conn_;
  CurrentLinkTitles* outer_;
  std::unordered_map<std::string, std::optional<std::string>> known_;
};

}  // namespace quirlo
