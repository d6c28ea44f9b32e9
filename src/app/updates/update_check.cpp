/*
 * Asks a feed for one release record and turns it into the JSON answer for the page.
 * check_for_update_body picks the address, fetch_release_info sends the GET and gives failures
 * their page texts, the readers build a ReleaseRecord from the body, and the version and installer
 * helpers decide what to offer. Errors travel as Result values through TRY, so the first bad
 * member ends the reading. No state is kept between checks; the caller supplies the time and the
 * architecture.
 */
#include "app/updates/update_check.h"

#include <charconv>
#include <chrono>

#include "app/updates/platform_info.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

constexpr const char* kUpdateServerUnreachable = "连不上更新服务器，请检查网络后再试";
constexpr const char* kTooFrequent = "检查太频繁，请稍后再试";
constexpr const char* kMalformed = "更新信息格式不对";
// 10 MiB (10,485,760 bytes); a longer body ends as a body_unreadable failure, not as a cut-off
// record.
constexpr size_t kMaxFeedBytes = static_cast<size_t>(10) << 20;

// A member that may be absent (giving the fallback) but, when present, must have its type.
template <typename T, typename Read>
Result<T> member_or(const Json& object, std::string_view key, T fallback, Read read) {
  // A null member counts as present and goes to read, so "draft": null refuses the record instead
  // of meaning false.
  const Json* value = json_field(object, key);
  if (value == nullptr) return fallback;
  return read(*value);
}

Result<ReleaseAsset> parse_asset(const Json& value) {
  if (!value.is_object()) return invalid_type(value, "struct GhAsset");
  ReleaseAsset asset;
  asset.name = TRY(required_text(value, "name"));
  asset.download_url = TRY(required_text(value, "browser_download_url"));
  // The type is named because the literal 0 alone would deduce int.
  asset.size = TRY(member_or<uint64_t>(value, "size", 0, read_json_u64));
  return asset;
}

Result<std::vector<ReleaseAsset>> parse_assets(const Json& value) {
  if (!value.is_array()) return invalid_type(value, "a sequence");
  std::vector<ReleaseAsset> assets;
  // One unreadable asset fails the whole list, and with it the record.
  for (const Json& item : value) assets.push_back(TRY(parse_asset(item)));
  return assets;
}

Result<ReleaseRecord> read_release(std::string_view text) {
  Json value = TRY(parse_json(text));
  if (!value.is_object()) return invalid_type(value, "struct GhRelease");
  ReleaseRecord release;
  release.tag_name = TRY(required_text(value, "tag_name"));
  // For these texts null is accepted like absence, unlike the members read through member_or.
  release.body = TRY(optional_text(value, "body"));
  release.html_url = TRY(optional_text(value, "html_url"));
  release.published_at = TRY(optional_text(value, "published_at"));
  release.draft = TRY(member_or(value, "draft", false, read_json_bool));
  release.prerelease = TRY(member_or(value, "prerelease", false, read_json_bool));
  release.assets = TRY(member_or(value, "assets", std::vector<ReleaseAsset>(), parse_assets));
  return release;
}

std::string_view strip_leading_v(std::string_view text) {
  while (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
  return text;
}

uint64_t version_piece(std::string_view piece) {
  piece = trim_white_space(piece);
  uint64_t value = 0;
  auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  // from_chars stops at the first character that is no digit, so the end check makes "3x" count as
  // 0, not 3. A number above the uint64_t range also gives 0.
  if (piece.empty() || error != std::errc() || end != piece.data() + piece.size()) return 0;
  return value;
}

std::string with_time_query(const std::string& url, int64_t now_seconds) {
  // "/feed" becomes "/feed?t=1700000123" and "/feed?x=1" becomes "/feed?x=1&t=1700000123". The
  // changing address keeps a cache from answering with an older record.
  char joiner = url.find('?') == std::string::npos ? '?' : '&';
  return url + joiner + "t=" + std::to_string(now_seconds);
}

Json update_result(std::string latest, bool has_update, std::string notes, std::string published,
                   std::string release_url, const std::optional<ReleaseAsset>& asset) {
  Json result = Json::object();
  result["currentVersion"] = std::string(app_version());
  result["latestVersion"] = std::move(latest);
  result["hasUpdate"] = has_update;
  result["notes"] = std::move(notes);
  result["publishedAt"] = std::move(published);
  result["releaseUrl"] = std::move(release_url);
  // Without an asset these three members stay in the object as "" and 0, so its shape is the same
  // for every release.
  result["assetUrl"] = asset ? asset->download_url : "";
  result["assetName"] = asset ? asset->name : "";
  result["assetSize"] = asset ? asset->size : 0;
  return result;
}

}  // namespace

Result<ReleaseRecord> parse_release_record(std::string_view text) {
  Result<ReleaseRecord> release = read_release(text);
  // The reader's own message is not shown.
  if (!release.ok()) return AppError::validation(kMalformed);
  return release;
}

std::string release_version_text(std::string_view tag_name) {
  return std::string(strip_leading_v(trim_white_space(tag_name)));
}

VersionTriple parse_release_version(std::string_view text) {
  std::string_view core = strip_leading_v(trim_white_space(text));
  // The cut comes before the split, so dots in a label are not counted: "0.8.33-beta.2" leaves
  // "0.8.33".
  core = core.substr(0, core.find_first_of("-+"));
  uint64_t pieces[3] = {0, 0, 0};
  for (size_t index = 0; index < 3; ++index) {
    size_t dot = core.find('.');
    pieces[index] = version_piece(core.substr(0, dot));
    if (dot == std::string_view::npos) break;
    core.remove_prefix(dot + 1);
  }
  return {pieces[0], pieces[1], pieces[2]};
}

std::optional<ReleaseAsset> choose_installer(const std::vector<ReleaseAsset>& assets,
                                             std::string_view debian_arch) {
  // The feed's addresses reach the page, which may open them: only web addresses pass.
  auto installer = [](const ReleaseAsset& asset) {
    return ascii_lower(asset.name).ends_with(".deb") && is_http_url(asset.download_url);
  };
  std::string arch = ascii_lower(debian_arch);
  for (const ReleaseAsset& asset : assets) {
    if (installer(asset) && ascii_lower(asset.name).find(arch) != std::string::npos) return asset;
  }
  // No name carried the architecture; a package such as "quirlo_0.9.0.deb" is still offered.
  for (const ReleaseAsset& asset : assets) {
    if (installer(asset)) return asset;
  }
  return std::nullopt;
}

Result<ReleaseRecord> fetch_release_info(HttpClient& client, const std::string& url) {
  HttpRequest request{"GET",
                      url,
                      {{"User-Agent", "Quirlo/" + std::string(app_version())},
                       {"Accept", "application/json, application/vnd.github+json"},
                       {"Cache-Control", "no-cache"},
                       {"Pragma", "no-cache"}},
                      std::nullopt};
  HttpOutcome outcome = client.send(request);
  if (!outcome.ok()) {
    // Here a server did answer but its body could not be taken in, so the text differs from the
    // unreachable one.
    if (outcome.failure().kind == HttpFailure::Kind::body_unreadable) {
      return AppError::validation("读取更新信息失败：" + outcome.failure().message);
    }
    return AppError::validation(kUpdateServerUnreachable);
  }
  const HttpResponse& response = outcome.response();
  // GitHub's API signals its rate limit with 403 as well as 429. This test must stay ahead of the
  // general one for 400 and above.
  if (response.status == 403 || response.status == 429) return AppError::validation(kTooFrequent);
  if (response.status >= 400) {
    return AppError::validation("更新服务器返回错误（" + std::to_string(response.status) + "）");
  }
  return parse_release_record(lossy_utf8(response.body));
}

Result<Json> check_for_update_body(const MakerAddresses& addresses, int64_t now_seconds,
                                   std::string_view debian_arch) {
  HttpClientOptions options;
  options.connect_timeout = std::chrono::seconds(8);
  options.overall_timeout = std::chrono::seconds(15);
  options.max_body_bytes = kMaxFeedBytes;
  options.follow_redirects = true;
  std::unique_ptr<HttpClient> client = make_curl_http_client(options);

  // A custom feed is asked exactly as given: no time is added, and its failure does not lead to
  // the fallback.
  bool custom = addresses.custom_update_feed.has_value();
  std::optional<std::string> feed = addresses.custom_update_feed;
  if (!custom && addresses.update_feed) feed = with_time_query(*addresses.update_feed, now_seconds);
  // A build without any feed has nothing to ask: null says so, and no check failed.
  if (!feed && !addresses.update_fallback) return Json(nullptr);
  // With only a fallback configured, the result starts as a failure so that the branch below asks
  // it. If that request fails too, this text is the answer.
  Result<ReleaseRecord> release =
      feed ? fetch_release_info(*client, *feed)
           : Result<ReleaseRecord>(AppError::validation(kUpdateServerUnreachable));
  if (!release.ok() && !custom && addresses.update_fallback) {
    Result<ReleaseRecord> fallback = fetch_release_info(*client, *addresses.update_fallback);
    if (fallback.ok()) release = std::move(fallback);  // else the feed's failure is the answer
  }
  if (!release.ok()) return std::move(release).error();

  std::string download_page = addresses.download_page.value_or("");
  // A draft or pre-release is a valid answer, so the fallback is not asked; the running version is
  // reported as the latest.
  if (release->draft || release->prerelease) {
    return update_result(std::string(app_version()), false, "", "", download_page, std::nullopt);
  }
  std::string latest = release_version_text(release->tag_name);
  // Only the numbers count: 0.10.0 is above 0.8.32, and "0.8.33-rc1" is newer than 0.8.32 although
  // its label stays in the latestVersion text.
  bool has_update = parse_release_version(latest) > parse_release_version(app_version());
  std::string release_url =
      release->html_url && is_http_url(*release->html_url) ? *release->html_url : download_page;
  return update_result(latest, has_update,
                       std::string(trim_white_space(release->body.value_or(""))),
                       release->published_at.value_or(""), release_url,
                       choose_installer(release->assets, debian_arch));
}

}  // namespace quirlo
