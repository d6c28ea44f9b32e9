// Whether a newer release exists: one release record from the maker's feed, compared with the
// running version. Nothing is downloaded or stored.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/updates/updates.h"
#include "util/error.h"
#include "util/http_client.h"
#include "util/json.h"

namespace quirlo {

struct ReleaseAsset {
  std::string name;
  std::string download_url;
  uint64_t size = 0;
};

struct ReleaseRecord {
  std::string tag_name;
  std::optional<std::string> body;
  std::optional<std::string> html_url;
  std::optional<std::string> published_at;
  bool draft = false;
  bool prerelease = false;
  std::vector<ReleaseAsset> assets;
};

struct VersionTriple {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  auto operator<=>(const VersionTriple&) const = default;
};

// The whole text as one release record (white space around it allowed, nothing else).
Result<ReleaseRecord> parse_release_record(std::string_view text);
// Trimmed, leading "v"/"V" removed; the rest (a pre-release label too) stays.
std::string release_version_text(std::string_view tag_name);
// Major, minor and patch before any "-" or "+"; a missing or unreadable piece counts as 0.
VersionTriple parse_release_version(std::string_view text);
// The installer for this machine: the first ".deb" naming the Debian architecture, else the
// first ".deb"; only assets with an http or https address count.
std::optional<ReleaseAsset> choose_installer(const std::vector<ReleaseAsset>& assets,
                                             std::string_view debian_arch);

// One GET; failures carry the texts the page shows.
Result<ReleaseRecord> fetch_release_info(HttpClient& client, const std::string& url);
// The whole check; the answer is the UpdateCheckResult record, or null when no feed is set.
Result<Json> check_for_update_body(const MakerAddresses& addresses, int64_t now_seconds,
                                   std::string_view debian_arch);

}  // namespace quirlo
