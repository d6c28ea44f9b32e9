// Addresses taken apart for link previews, and the preview an address alone gives.
#include "util/percent_encoding.h"
#include "util/unicode.h"
#include "web/url_metadata.h"

namespace quirlo {

// Splits a web address into the parts a link preview needs, using plain string searches, and
// builds the preview that the address alone can give. normalize_url comes first and either fills a
// UrlParts or returns a validation error. fallback_metadata then turns those parts into a title,
// description, site name and icon address, and to_json writes a preview under the keys the page
// reads.
Json UrlMetadata::to_json() const {
  Json answer = Json::object();
  answer["url"] = url;
  answer["title"] = title;
  answer["description"] = description;
  answer["siteName"] = site_name;
  answer["favicon"] = favicon;
  return answer;
}

std::string dashes_to_spaces(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '-' || c == '_') c = ' ';
  }
  return out;
}

Result<UrlParts> normalize_url(std::string_view text) {
  std::string_view trimmed = trim_white_space(text);
  if (trimmed.empty()) return AppError::validation("URL cannot be empty");
  UrlParts parts;
  bool has_scheme = false;
  for (std::string_view scheme : {"http://", "https://", "HTTP://", "HTTPS://"}) {
    has_scheme = has_scheme || trimmed.starts_with(scheme);
  }
  parts.url = has_scheme ? std::string(trimmed) : "https://" + std::string(trimmed);
  bool secure = parts.url.starts_with("https://") || parts.url.starts_with("HTTPS://");
  parts.scheme = secure ? "https" : "http";
  // A view into parts.url, as are the authority, host and path cut from it, so parts.url must not
  // change from here on.
  std::string_view rest = std::string_view(parts.url).substr(secure ? 8 : 7);

  size_t authority_end = std::min(rest.find_first_of("/?#"), rest.size());
  std::string_view authority = trim_white_space(rest.substr(0, authority_end));
  if (authority.empty()) return AppError::validation("Invalid URL: " + std::string(text));
  parts.origin = parts.scheme + "://" + std::string(authority);

  std::string_view host = authority.substr(authority.rfind('@') + 1);  // npos + 1 is 0
  host = trim_white_space(host.substr(0, host.find(':')));
  if (host.starts_with("www.") || host.starts_with("WWW.")) host.remove_prefix(4);
  parts.host = std::string(host);

  std::string_view path = rest.substr(authority_end);
  path = path.substr(0, path.find_first_of("?#"));
  size_t last_slash = path.rfind('/');
  parts.base = parts.origin + (last_slash == std::string_view::npos
                                   ? std::string("/")
                                   : std::string(path.substr(0, last_slash + 1)));

  std::string_view segment;
  // Keeps the last piece that is not blank: "/docs/" splits into "", "docs" and "", and gives
  // "docs".
  for (size_t start = 0; start <= path.size();) {
    size_t end = std::min(path.find('/', start), path.size());
    std::string_view piece = path.substr(start, end - start);
    if (!trim_white_space(piece).empty()) segment = piece;
    start = end + 1;
  }
  // Decoding comes after the split, so an encoded slash (%2F) stays inside the label. The decoded
  // bytes need not be UTF-8, hence lossy_utf8.
  parts.label = dashes_to_spaces(lossy_utf8(percent_decode(segment)));
  return parts;
}

UrlMetadata fallback_metadata(const UrlParts& parts) {
  UrlMetadata metadata;
  metadata.url = parts.url;
  std::string_view label = trim_white_space(parts.label);
  if (!label.empty()) {
    metadata.title = std::string(label) + " — " + parts.host;
  } else {
    metadata.title = parts.host.empty() ? parts.url : parts.host;
  }
  metadata.description = parts.url;
  metadata.site_name = parts.host;
  metadata.favicon = parts.origin + "/favicon.ico";
  return metadata;
}

}  // namespace quirlo
