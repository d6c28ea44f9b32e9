// Publishing pages and the server inbox against the test sync server, through the dispatcher.
#include <gtest/gtest.h>

#include <thread>

#include "support/sync_test_server.h"
#include "sync/sync_device_testing.h"
#include "sync/sync_settings.h"

namespace quirlo {
namespace {

using testing::Device;
using testing::SyncTestServer;

// Compared as the complete error: unlike the other failures here, it carries no "Validation error:
// " prefix.
constexpr const char* kNoServer =
    "发布网页需要栖页同步服务器（自建或官方）。请先到「偏好设置 → 同步」选择并登录";

// A device in server mode that is already signed in. The server is declared first, so it is
// destroyed last and outlives the device that talks to it.
class ServerMode : public ::testing::Test {
 protected:
  void SetUp() override {
    device.save({{"mode", "server"}, {"serverUrl", server.url()}});
    // Replaces the saved address with a padded one, so every test also checks that publishing and
    // the inbox trim it before use.
    device.set("sync.server.url", " " + server.url() + "// ");
    device.set(server_token_setting_key(), server.token_for("p@x"));
  }
  Json publish(const std::string& page, const std::string& title = "标题") {
    return device.ok("publish_page_web",
                     {{"pageId", page}, {"title", title}, {"html", "<p>" + title + "</p>"}});
  }
  Json url(const std::string& page) { return device.ok("published_page_url", {{"pageId", page}}); }
  // The page-to-slug map as stored; a setting never written reads as an empty map.
  Json pages() { return parse_json(device.setting("publishedPages").value_or("{}")).value(); }

  SyncTestServer server;
  Device device;
};

// Follows the stored slug through a page's life: null on the first publish, sent back on the next,
// replaced when the server answers with another, and dropped on unpublishing.
TEST_F(ServerMode, PublishRepublishAndUnpublish) {
  EXPECT_TRUE(url("p1").is_null());
  EXPECT_TRUE(device.ok("unpublish_page_web", {{"pageId", "p1"}}).is_null());
  // An unknown page is settled from the local map alone, without a request.
  EXPECT_EQ(server.take_log().size(), 0u);

  Json first = publish("p1", "第一版");
  std::string slug = first["slug"];
  EXPECT_EQ(first["url"], server.url() + "/p/" + slug);
  EXPECT_EQ(url("p1"), server.url() + "/p/" + slug);
  Json sent = parse_json(server.take_log()[0]["body"].get<std::string>()).value();
  EXPECT_EQ(to_json_text(sent), R"({"html":"<p>第一版</p>","slug":null,"title":"第一版"})");

  EXPECT_EQ(publish("p1")["slug"], slug);  // the stored slug travels back
  EXPECT_EQ(parse_json(server.take_log()[0]["body"].get<std::string>()).value()["slug"], slug);
  // The reply names a new slug for a page that already has one; the server's choice wins, and the
  // extra member "x" is ignored.
  server.fault({{"status", 200}, {"body", R"({"slug":"fresh","path":"/p/fresh","x":1})"}});
  EXPECT_EQ(publish("p1")["slug"], "fresh");
  EXPECT_EQ(pages()["p1"], "fresh");

  // Replies without the members give empty texts.
  server.fault({{"status", 200}, {"body", "[1]"}});
  Json bare = publish("p2");
  // The url is the server address plus the reply's path, here empty, while published_page_url
  // below builds "/p/" plus the stored slug; hence the two differ.
  EXPECT_EQ(to_json_text(bare), R"({"url":")" + server.url() + R"(","slug":""})");
  EXPECT_EQ(url("p2"), server.url() + "/p/");

  // The slug "fresh" came from a forced reply and was never created on the server, so its deletion
  // is answered with 404 and still counts as done.
  ASSERT_TRUE(device.ok("unpublish_page_web", {{"pageId", "p1"}}).is_null());  // 404: gone
  EXPECT_FALSE(pages().contains("p1"));
  EXPECT_TRUE(pages().contains("p2"));
}

// The stored map is compared as text before and after each failure, so even an entry for "new"
// with an empty slug would be noticed.
TEST_F(ServerMode, PublishFailuresKeepTheMap) {
  publish("kept");
  const std::string before = device.setting("publishedPages").value();
  // The second row has status 400 but "404" in its message, and gets the same advice to upgrade as
  // a real 404.
  const std::pair<Json, std::string> cases[] = {
      {{{"status", 404}}, "同步服务器版本太旧，不支持发布网页，请先升级服务器"},
      {{{"status", 400}, {"message", "错误 404 页"}},
       "同步服务器版本太旧，不支持发布网页，请先升级服务器"},
      {{{"status", 500}}, "服务器返回错误 500"},
      {{{"status", 401}}, "登录已失效，请重新登录"},
      {{{"status", 200}, {"body", "oops"}}, "服务器返回的数据无法识别"},
  };
  for (const auto& [fault, expected] : cases) {
    server.fault(fault);
    EXPECT_EQ(device.error("publish_page_web", {{"pageId", "new"}, {"title", "t"}, {"html", "h"}}),
              "Validation error: " + expected);
    EXPECT_EQ(device.setting("publishedPages"), before);
  }
}

// Decides from each kind of answer whether the map entry goes: a page the server no longer has is
// forgotten, while a server error or an unreadable reply keeps the entry so that unpublishing can
// be tried again.
TEST_F(ServerMode, UnpublishAnswersAndEscaping) {
  device.set("publishedPages", R"({"a":"s a/é","b":"s-b","c":"s-c","d":"s-d"})");
  server.fault({{"method", "DELETE"}, {"status", 404}});
  EXPECT_TRUE(device.ok("unpublish_page_web", {{"pageId", "a"}}).is_null());
  // In the request the space becomes %20 and "é" its two UTF-8 bytes, %C3%A9, while the slash
  // stays a separator.
  EXPECT_EQ(server.take_log()[0]["target"], "/api/v1/publish/s%20a/%C3%A9");
  EXPECT_EQ(url("b"), server.url() + "/p/s-b");
  // Puts back the entry for "a", which the 404 above has just removed.
  device.set("publishedPages", R"({"a":"s a/é","b":"s-b","c":"s-c","d":"s-d"})");
  EXPECT_EQ(url("a"), server.url() + "/p/s a/é");  // the address keeps the slug as stored

  server.fault({{"status", 410}, {"message", "没有找到该网页"}});
  EXPECT_TRUE(device.ok("unpublish_page_web", {{"pageId", "b"}}).is_null());
  server.fault({{"status", 500}});
  EXPECT_EQ(device.error("unpublish_page_web", {{"pageId", "c"}}),
            "Validation error: 服务器返回错误 500");
  // Even with status 200, an empty body is not accepted as confirmation, so "d" stays in the map.
  server.fault({{"status", 200}, {"body", ""}});
  EXPECT_EQ(device.error("unpublish_page_web", {{"pageId", "d"}}),
            "Validation error: 服务器返回的数据无法识别");
  // Only "b" is gone; "c" and "d" failed, and "a" was restored by hand.
  EXPECT_EQ(to_json_text(pages()), R"({"a":"s a/é","c":"s-c","d":"s-d"})");

  // A map that is not an object of texts reads as empty and is replaced by the next publish.
  device.set("publishedPages", R"({"a":1})");
  EXPECT_TRUE(device.ok("unpublish_page_web", {{"pageId", "a"}}).is_null());
  publish("z");
  EXPECT_EQ(pages().size(), 1u);
}

// The delay applies to both requests, so they overlap. If each call wrote back a copy of the map
// read before its request, the later write would erase the other's entry.
TEST_F(ServerMode, ConcurrentPublishesKeepBothEntries) {
  server.fault({{"path", "/api/v1/publish"}, {"delay", 1}, {"times", 2}});
  std::thread other([&] { publish("left"); });
  publish("right");
  other.join();
  EXPECT_TRUE(pages().contains("left"));
  EXPECT_TRUE(pages().contains("right"));
}

// Three of the eight items survive: 1 despite its extra member, -6, and 9007199254740993, which is
// 2^53 + 1. Dropped are the id given as text, the item without text, the fractional id, the bare 7
// and 9223372036854775808, one past the signed 64-bit maximum.
TEST_F(ServerMode, InboxPullDropsMalformedItemsAndAckStopsAtTheFirstRefusal) {
  server.token_for(
      "p@x", {{"inbox", Json::parse(R"([{"id":1,"text":"一","extra":true},{"id":"2","text":"x"},
                                            {"id":3},{"id":4.5,"text":"y"},7,
                                            {"id":9223372036854775808,"text":"big"},
                                            {"id":-6,"text":"neg"},
                                            {"id":9007199254740993,"text":"past 2^53"}])")}});
  // Ids travel as text: a page reading numbers would round the last one.
  EXPECT_EQ(to_json_text(device.ok("server_inbox_pull")),
            R"([{"id":"1","text":"一"},{"id":"-6","text":"neg"},)"
            R"({"id":"9007199254740993","text":"past 2^53"}])");
  // Empties the log, so that the count below covers only the acknowledgements.
  server.take_log();
  server.fault({{"path", "/api/v1/inbox/5"}, {"status", 403}, {"message", "不能删除"}});
  EXPECT_EQ(device.error("server_inbox_ack", {{"ids", {1, 5, 6}}}), "Validation error: 不能删除");
  Json log = server.take_log();
  // Two requests for three ids: 6 is never sent after 5 is refused.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["target"], "/api/v1/inbox/1");
  EXPECT_EQ(log[1]["target"], "/api/v1/inbox/5");
  EXPECT_TRUE(device.ok("server_inbox_ack", {{"ids", Json::array()}}).is_null());
  EXPECT_TRUE(device.ok("server_inbox_ack", {{"ids", {-6}}}).is_null());
  // Entry 0 is the one for -6 because acknowledging the empty list above sent nothing.
  EXPECT_EQ(server.take_log()[0]["target"], "/api/v1/inbox/-6");
  EXPECT_TRUE(device.ok("server_inbox_ack", {{"ids", {"9007199254740993"}}}).is_null());
  EXPECT_EQ(server.take_log()[0]["target"], "/api/v1/inbox/9007199254740993");
  // Id 1 is gone too, although the call that acknowledged it ended in an error.
  EXPECT_EQ(to_json_text(device.ok("server_inbox_pull")), R"([])");

  // A fraction, trailing text, an empty text, one past the 64-bit maximum as text and as a number,
  // and a value that is no list: all fail while the argument is decoded.
  for (const char* ids : {R"([1.5])", R"(["1x"])", R"([""])", R"(["9223372036854775808"])",
                          R"([9223372036854775808])", R"(3)"}) {
    std::string error = device.error("server_inbox_ack", {{"ids", Json::parse(ids)}});
    EXPECT_TRUE(error.starts_with("invalid args `ids` for command `server_inbox_ack`")) << error;
  }
}

// JSON of an unexpected shape means an empty inbox, but a body that is not JSON at all is an
// error.
TEST_F(ServerMode, InboxReplyShapes) {
  const std::pair<Json, std::string> cases[] = {
      {{{"status", 404}}, "[]"},
      {{{"status", 200}, {"body", "{}"}}, "[]"},
      {{{"status", 200}, {"body", R"({"items":null})"}}, "[]"},
      {{{"status", 200}, {"body", R"({"items":{"id":1,"text":"t"}})"}}, "[]"},
  };
  for (const auto& [fault, expected] : cases) {
    server.fault(fault);
    EXPECT_EQ(to_json_text(device.ok("server_inbox_pull")), expected) << to_json_text(fault);
  }
  // The same status as in the first row, but the server's own message lacks "404", so it is shown
  // to the user.
  server.fault({{"status", 404}, {"message", "收件箱已关闭"}});
  EXPECT_EQ(device.error("server_inbox_pull"), "Validation error: 收件箱已关闭");
  server.fault({{"status", 200}, {"body", "<html>"}});
  EXPECT_EQ(device.error("server_inbox_pull"), "Validation error: 服务器返回的数据无法识别");
}

// Without a usable server, reading and pulling answer quietly and only publishing, or unpublishing
// a page that is in the map, fails. "Server" is included because the mode is compared exactly.
TEST_F(ServerMode, OtherModesHaveNoServer) {
  device.set("publishedPages", R"({"a":"s"})");
  for (const char* mode : {"webdav", "folder", "local", "Server"}) {
    device.set("sync.mode", mode);
    EXPECT_EQ(to_json_text(device.ok("server_inbox_pull")), "[]") << mode;
    EXPECT_TRUE(device.ok("server_inbox_ack", {{"ids", {1}}}).is_null());
    EXPECT_TRUE(url("a").is_null());
    EXPECT_EQ(device.error("unpublish_page_web", {{"pageId", "a"}}), kNoServer);
    EXPECT_EQ(device.error("publish_page_web", {{"pageId", "a"}, {"title", "t"}, {"html", "h"}}),
              kNoServer);
    // This page is not in the map, so there is nothing to withdraw and no server is needed.
    EXPECT_TRUE(device.ok("unpublish_page_web", {{"pageId", "never"}}).is_null());
  }
  device.set("sync.mode", "server");
  // A token of spaces counts as not signed in, even though the mode is right again.
  device.set(server_token_setting_key(), "   ");
  EXPECT_EQ(to_json_text(device.ok("server_inbox_pull")), "[]");
  EXPECT_TRUE(url("a").is_null());
  // Covers the whole test so far: none of the calls above reached the server.
  EXPECT_EQ(server.take_log().size(), 0u);
  device.set(server_token_setting_key(), "t");
  device.set("sync.server.url", "ftp://x");
  // With a token present the address is examined, so its own error appears in place of kNoServer.
  EXPECT_EQ(device.error("publish_page_web", {{"pageId", "a"}, {"title", "t"}, {"html", "h"}}),
            "Validation error: 服务器地址需要以 https:// 开头");
}

}  // namespace
}  // namespace quirlo
