/*
 * Tests the update check from single helpers up to whole requests. The plain tests feed texts and
 * asset lists to the parsers and the installer choice. The UpdateCheckTest fixture runs a loopback
 * server with a feed and a fallback route; a test sets their answers, calls check, then looks at
 * the JSON or error text and at the requests the server recorded. The last test covers reading
 * addresses from the process environment. Several expectations need a build whose version is
 * 0.8.32.
 */
#include "app/updates/update_check.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include "util/http_client_testing.h"

namespace quirlo {
namespace {

using testing::LoopbackServer;

// The less obvious rows: "1.-2.3" is cut at the "-" to "1.", so the 3 is lost too, while "1.x.3"
// loses only its middle piece. 18446744073709551615 is the largest uint64_t; one more overflows
// and counts as 0.
TEST(UpdateVersion, ParsesTheFirstThreeNumbers) {
  const std::pair<const char*, VersionTriple> cases[] = {
      {" V0.9.1 ", {0, 9, 1}},
      {"1.2", {1, 2, 0}},
      {"0.8.33-beta.2", {0, 8, 33}},
      {"1.2.3+build.7", {1, 2, 3}},
      {"release", {0, 0, 0}},
      {"", {0, 0, 0}},
      {"vV2", {2, 0, 0}},
      {"1.2.3.4", {1, 2, 3}},
      {"1..3", {1, 0, 3}},
      {"1.x.3", {1, 0, 3}},
      {" 1 . 2 . 3 ", {1, 2, 3}},
      {"1.-2.3", {1, 0, 0}},
      {"18446744073709551615.1.1", {18446744073709551615ull, 1, 1}},
      {"18446744073709551616.1.1", {0, 1, 1}},
  };
  for (const auto& [text, expected] : cases) {
    VersionTriple got = parse_release_version(text);
    EXPECT_EQ(got, expected) << text << " -> " << got.major << "." << got.minor << "." << got.patch;
  }
}

TEST(UpdateVersion, NewerOnlyWhenTheTripleIsGreater) {
  const std::pair<const char*, bool> cases[] = {
      {"V0.8.32", false}, {"V0.10.0", true},   {"0.8.33-rc1", true},
      {"0.8", false},     {"0.8.31", false},   {"0.9", true},
      {"1", true},        {"0.8.32.9", false}, {"garbage", false},
  };
  VersionTriple running = parse_release_version("0.8.32");
  for (auto [tag, newer] : cases) {
    // Goes through release_version_text first, as the real check does, so the tag is stripped
    // twice; the second pass finds nothing left to remove.
    EXPECT_EQ(parse_release_version(release_version_text(tag)) > running, newer) << tag;
  }
  EXPECT_EQ(release_version_text(" vV1.0-rc.1 "), "1.0-rc.1");
}

// Covers letter case, the fall back to the first ".deb", and the address rule. A matching package
// with a "javascript:" address loses to "other.deb", and one with a "file:" address leaves no
// choice at all.
TEST(UpdateInstaller, PrefersThisMachinesPackageWithAWebAddress) {
  // The default address is a web one, so a row names an address only where that is what it tests.
  auto asset = [](const char* name, const char* url = "https://d.example/x") {
    return ReleaseAsset{name, url, 7};
  };
  struct Case {
    std::vector<ReleaseAsset> assets;
    std::optional<std::string> chosen;
  };
  const Case cases[] = {
      {{asset("app_arm64.deb"), asset("App_AMD64.DEB"), asset("app_amd64.zip")}, "App_AMD64.DEB"},
      {{asset("a.deb"), asset("b.deb")}, "a.deb"},
      {{asset("app_arm64.deb"), asset("app.AppImage")}, "app_arm64.deb"},
      {{asset("app.dmg"), asset("app.zip")}, std::nullopt},
      {{asset("app_amd64.deb", "javascript:alert(1)"), asset("other.deb")}, "other.deb"},
      {{asset("app_amd64.deb", "file:///etc/passwd")}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& test : cases) {
    std::optional<ReleaseAsset> chosen = choose_installer(test.assets, "amd64");
    EXPECT_EQ(chosen ? std::optional<std::string>(chosen->name) : std::nullopt, test.chosen)
        << (test.assets.empty() ? "none" : test.assets[0].name);
  }
}

// Besides broken JSON this covers a repeated key, null where a bool or list is due, an asset
// without its address, and sizes that are negative or fractional. All of them must end in the same
// text, with no detail from the reader.
TEST(UpdateRecord, RefusesEverythingButOneValidRecord) {
  const char* invalid[] = {
      "",
      "not json",
      "[]",
      R"({"body":"x"})",
      R"({"tag_name":1})",
      R"({"tag_name":"v1"} trailing)",
      R"({"tag_name":"v1","tag_name":"v2"})",
      R"({"tag_name":"v1","draft":null})",
      R"({"tag_name":"v1","draft":"true"})",
      R"({"tag_name":"v1","assets":null})",
      R"({"tag_name":"v1","assets":[{"name":"a.deb"}]})",
      R"({"tag_name":"v1","assets":[{"name":"a.deb","browser_download_url":"u","size":-1}]})",
      R"({"tag_name":"v1","assets":[{"name":"a.deb","browser_download_url":"u","size":1.5}]})",
  };
  for (const char* text : invalid) {
    Result<ReleaseRecord> record = parse_release_record(text);
    ASSERT_FALSE(record.ok()) << text;
    EXPECT_EQ(record.error().text(), "Validation error: 更新信息格式不对") << text;
  }
  // The accepted counterpart: white space on both sides, a null body, an unknown member and an
  // asset without a size, which then counts as 0.
  Result<ReleaseRecord> record = parse_release_record(
      " {\"tag_name\":\"v1\",\"body\":null,\"extra\":{},\"assets\":[{\"name\":\"a\","
      "\"browser_download_url\":\"u\"}]}\n");
  ASSERT_TRUE(record.ok());
  EXPECT_FALSE(record->body.has_value());
  EXPECT_FALSE(record->draft);
  EXPECT_EQ(record->assets.at(0).size, 0u);
}

// A loopback feed and fallback whose answers each case sets.
class UpdateCheckTest : public ::testing::Test {
 protected:
  // An untouched Route answers 200 with an empty body, which the check reports as malformed.
  struct Route {
    int status = 200;
    std::string body;
  };

  void SetUp() override {
    // The routes are registered before the server starts, and each keeps references to its Route
    // and counter. A test can therefore change an answer later without registering again.
    serve("/feed", feed_, feed_hits_);
    serve("/fallback", fallback_, fallback_hits_);
    server_.start();
    download_page_ = "https://download.example/quirlo";
  }

  void serve(const std::string& path, Route& route, std::atomic<int>& hits) {
    server_.server().Get(
        path, [this, &route, &hits](const httplib::Request& request, httplib::Response& response) {
          ++hits;
          // httplib runs handlers on its own threads, so the recorded requests are shared with the
          // test and need the lock; the counter is atomic instead. The Route is read without
          // protection beyond this lock, which the tests do not take, so change it only between
          // checks.
          std::lock_guard lock(mutex_);
          // The target includes the query, which lets tests see whether the time was added.
          targets_.push_back(request.target);
          last_headers_ = request.headers;
          response.status = route.status;
          response.set_content(route.body, "application/json");
        });
  }

  Result<Json> check(MakerAddresses addresses) {
    // Replaces whatever page the caller set, so each check made through here has a download page
    // to fall back on.
    addresses.download_page = download_page_;
    // The fixed time shows up in the recorded targets as "t=1700000123".
    return check_for_update_body(addresses, 1700000123, "amd64");
  }

  MakerAddresses default_feed() {
    MakerAddresses addresses;
    addresses.update_feed = server_.url("/feed");
    addresses.update_fallback = server_.url("/fallback");
    return addresses;
  }

  static std::string error_of(const Result<Json>& result) {
    // An unexpected success becomes readable text too, so a failed comparison prints the answer
    // instead of asking a good result for its error.
    return result.ok() ? "(answered " + to_json_text(result.value()) + ")" : result.error().text();
  }

  std::vector<std::string> targets() {
    std::lock_guard lock(mutex_);
    return targets_;
  }
  std::string last_header(const std::string& name) {
    std::lock_guard lock(mutex_);
    auto found = last_headers_.find(name);
    return found == last_headers_.end() ? "(none)" : found->second;
  }

  std::mutex mutex_;
  std::vector<std::string> targets_;
  httplib::Headers last_headers_;
  Route feed_;
  Route fallback_;
  std::atomic<int> feed_hits_{0};
  std::atomic<int> fallback_hits_{0};
  std::string download_page_;
  LoopbackServer server_;  // last: it stops before the members its handlers use
};

// The first package names amd64 but has an ftp address, so the second, without an architecture in
// its name, must win. The spaces around the tag and notes check the trimming.
constexpr const char* kRelease = R"({
  "tag_name": " v0.9.0 ", "body": "  Faster start.\n", "html_url": "https://rel.example/0.9.0",
  "published_at": "2025-01-02T03:04:05Z",
  "assets": [
    {"name": "quirlo_0.9.0_amd64.deb", "browser_download_url": "ftp://mirror.example/a.deb", "size": 1},
    {"name": "quirlo_0.9.0.deb", "browser_download_url": "https://d.example/q.deb", "size": 42}
  ]})";

// The feed address already has a query and must arrive unchanged, without a time. No fallback is
// configured, so the answer can come only from the custom feed.
TEST_F(UpdateCheckTest, ACustomFeedIsUsedAsGivenAndAnsweredInFull) {
  feed_.body = kRelease;
  MakerAddresses addresses;
  addresses.custom_update_feed = server_.url("/feed?channel=stable");
  Result<Json> result = check(addresses);
  ASSERT_TRUE(result.ok()) << result.error().text();
  // Compares the text, so the order of the members counts as well as their values.
  EXPECT_EQ(to_json_text(*result),
            R"({"currentVersion":"0.8.32","latestVersion":"0.9.0","hasUpdate":true,)"
            R"("notes":"Faster start.","publishedAt":"2025-01-02T03:04:05Z",)"
            R"("releaseUrl":"https://rel.example/0.9.0","assetUrl":"https://d.example/q.deb",)"
            R"("assetName":"quirlo_0.9.0.deb","assetSize":42})");
  EXPECT_EQ(targets(), std::vector<std::string>{"/feed?channel=stable"});
  EXPECT_EQ(last_header("User-Agent"), "Quirlo/0.8.32");
  EXPECT_EQ(last_header("Accept"), "application/json, application/vnd.github+json");
  EXPECT_EQ(last_header("Cache-Control"), "no-cache");
  EXPECT_EQ(last_header("Pragma"), "no-cache");
}

TEST_F(UpdateCheckTest, TheDefaultFeedGetsTheTimeAndFallsBack) {
  // A 500 sends the check on to the fallback, whose tag equals the running version: a good answer
  // with no update. Its missing notes and assets become "" and 0.
  feed_ = {500, "{}"};
  fallback_.body = R"json({"tag_name":"0.8.32","html_url":"javascript:alert(1)"})json";
  Result<Json> result = check(default_feed());
  ASSERT_TRUE(result.ok()) << result.error().text();
  EXPECT_EQ((*result)["hasUpdate"], false);
  EXPECT_EQ((*result)["notes"], "");
  EXPECT_EQ((*result)["releaseUrl"], download_page_);  // the feed's address was not a web one
  EXPECT_EQ((*result)["assetName"], "");
  EXPECT_EQ((*result)["assetSize"], 0);
  // Only the feed gets the time; the fallback is asked at its plain address.
  EXPECT_EQ(targets(), (std::vector<std::string>{"/feed?t=1700000123", "/fallback"}));

  MakerAddresses with_query = default_feed();
  with_query.update_feed = server_.url("/feed?x=1");
  feed_.status = 200;
  feed_.body = kRelease;
  Result<Json> with_time = check(with_query);
  ASSERT_TRUE(with_time.ok()) << error_of(with_time);
  // The list still holds the two requests of the first check, so only its last entry belongs to
  // this one.
  EXPECT_EQ(targets().back(), "/feed?x=1&t=1700000123");
}

TEST_F(UpdateCheckTest, FailuresNameTheFeedsProblem) {
  struct Case {
    const char* label;
    Route feed;
    Route fallback;
    bool custom;
    bool unreachable_feed;
    std::string expected;
    int expected_fallback_hits;
  };
  // When both requests fail, the feed's problem is reported: 502 stays the answer although the
  // fallback said 403. The custom 429 and 403 rows have a fallback that would succeed, and its 0
  // hits prove that it was not asked.
  const Case cases[] = {
      {"feed down, fallback 404",
       {},
       {404, "{}"},
       false,
       true,
       "Validation error: 连不上更新服务器，请检查网络后再试",
       1},
      {"custom 429",
       {429, "{}"},
       {200, kRelease},
       true,
       false,
       "Validation error: 检查太频繁，请稍后再试",
       0},
      {"custom 403",
       {403, "{}"},
       {200, kRelease},
       true,
       false,
       "Validation error: 检查太频繁，请稍后再试",
       0},
      {"feed 502, fallback 403",
       {502, "{}"},
       {403, "{}"},
       false,
       false,
       "Validation error: 更新服务器返回错误（502）",
       1},
      {"trailing text",
       {200, R"({"tag_name":"1.0"} x)"},
       {},
       true,
       false,
       "Validation error: 更新信息格式不对",
       0},
      {"asset without address",
       {200, R"({"tag_name":"1.0","assets":[{"name":"a.deb"}]})"},
       {},
       true,
       false,
       "Validation error: 更新信息格式不对",
       0},
  };
  for (const Case& test : cases) {
    feed_ = test.feed;
    fallback_ = test.fallback;
    // The server and its counters live through the whole loop, so the count starts anew for each
    // row.
    fallback_hits_ = 0;
    // Custom rows keep the default feed and fallback set as well, which shows that the custom
    // address takes precedence over both.
    MakerAddresses addresses = default_feed();
    std::string feed_url =
        test.unreachable_feed ? testing::unreachable_url() : server_.url("/feed");
    if (test.custom) {
      addresses.custom_update_feed = feed_url;
    } else {
      addresses.update_feed = feed_url;
    }
    EXPECT_EQ(error_of(check(addresses)), test.expected) << test.label;
    EXPECT_EQ(fallback_hits_, test.expected_fallback_hits) << test.label;
  }
}

TEST_F(UpdateCheckTest, AnOversizedFeedCannotBeRead) {
  // 11 MiB is over the 10 MiB limit. If it were read, these blanks would give the malformed text,
  // so the expected prefix shows that the size stopped it. Only the prefix is compared because the
  // rest is the HTTP client's own message.
  feed_.body = std::string(11 << 20, ' ');
  MakerAddresses addresses;
  addresses.custom_update_feed = server_.url("/feed");
  EXPECT_TRUE(error_of(check(addresses)).starts_with("Validation error: 读取更新信息失败："))
      << error_of(check(addresses));
}

// Version 9.0.0 and a usable package would make an offer if the record were not a draft. The
// answer repeats the running version and leaves out the draft's notes and package.
TEST_F(UpdateCheckTest, DraftsOfferNothing) {
  feed_.body = R"({"tag_name":"9.0.0","draft":true,"body":"x","assets":[{"name":"a.deb",)"
               R"("browser_download_url":"https://d.example/a.deb"}]})";
  MakerAddresses addresses;
  addresses.custom_update_feed = server_.url("/feed");
  Result<Json> result = check(addresses);
  ASSERT_TRUE(result.ok()) << result.error().text();
  EXPECT_EQ(to_json_text(*result),
            R"({"currentVersion":"0.8.32","latestVersion":"0.8.32","hasUpdate":false,"notes":"",)"
            R"("publishedAt":"","releaseUrl":"https://download.example/quirlo","assetUrl":"",)"
            R"("assetName":"","assetSize":0})");
}

// check still sets a download page, which alone is not enough to start a request. The answer is a
// successful null, not an error.
TEST_F(UpdateCheckTest, WithoutAnAddressNothingIsFetchedAndNullAnswers) {
  Result<Json> result = check(MakerAddresses{});
  ASSERT_TRUE(result.ok()) << result.error().text();
  EXPECT_TRUE(result->is_null());
  EXPECT_EQ(feed_hits_ + fallback_hits_, 0);
}

// Blank text and invalid UTF-8 (the \xff byte) both count as unset, while white space around a
// good address is removed.
TEST(MakerAddresses, ComeFromTheEnvironmentTrimmed) {
  setenv("QUIRLO_UPDATE_URL", "  https://feed.example/x \n", 1);
  setenv("QUIRLO_UPDATE_FEED_URL", "   ", 1);
  setenv("QUIRLO_SERVICE_URL", "https://svc.example\xff", 1);
  // Cleared in case the environment of the test run already has it.
  unsetenv("QUIRLO_UPDATE_FALLBACK_URL");
  setenv("QUIRLO_DOWNLOAD_PAGE_URL", "https://dl.example", 1);
  MakerAddresses addresses = maker_addresses_from_environment();
  EXPECT_EQ(addresses.custom_update_feed, "https://feed.example/x");
  EXPECT_EQ(addresses.update_feed, std::nullopt);
  EXPECT_EQ(addresses.service, std::nullopt);
  EXPECT_EQ(addresses.update_fallback, std::nullopt);
  EXPECT_EQ(addresses.download_page, "https://dl.example");
  // The environment belongs to the whole process, so the values are removed for later tests. The
  // checks above are EXPECTs, which do not return on failure, so this loop is still reached.
  for (const char* name : {"QUIRLO_UPDATE_URL", "QUIRLO_UPDATE_FEED_URL", "QUIRLO_SERVICE_URL",
                           "QUIRLO_DOWNLOAD_PAGE_URL"}) {
    unsetenv(name);
  }
}

}  // namespace
}  // namespace quirlo
