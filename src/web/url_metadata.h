// The pieces of a link preview: the address taken apart, and the few parts of a page's head that
// a preview shows. Internal to the web folder.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/error.h"
#include "util/json.h"

namespace quirlo {

struct UrlParts {
  std::string url;     // with a scheme
  std::string scheme;  // "https" or "http"
  std::string origin;  // scheme, "://" and the authority as written
  std::string host;    // for display: no user, no port, no leading "www."
  std::string base;    // the path's folder, ending in "/", for relative icon addresses
  std::string label;   // the last path segment made readable; may be empty
};

struct UrlMetadata {
  std::string url;
  std::string title;
  std::string description;
  std::string site_name;
  std::string favicon;

  Json to_json() const;
};

// A bare host gets "https://" in front; an empty text or an empty authority is refused.
Result<UrlParts> normalize_url(std::string_view text);
// The preview made from the address alone.
UrlMetadata fallback_metadata(const UrlParts& parts);
// The preview of a page that `parts` answered with `html`.
UrlMetadata scan_page_metadata(const UrlParts& parts, std::string_view html);

// Hyphens and underscores become spaces; nothing else changes.
std::string dashes_to_spaces(std::string_view text);
// The few named entities pages use in titles, numeric references, and white space collapsed.
std::string decode_url_meta_entities(std::string_view text);
// The attributes of one tag's text (between "<" and ">"), names lower-cased, values as written.
std::vector<std::pair<std::string, std::string>> parse_tag_attributes(std::string_view tag);

}  // namespace quirlo
