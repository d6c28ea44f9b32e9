// The server's file store and sync runs in server mode against the test sync server.
#include <gtest/gtest.h>

#include "support/eventually.h"
#include "support/sync_test_server.h"
#include "sync/server_store.h"
#include "sync/sync_device_testing.h"
#include "sync/sync_settings.h"

namespace quirlo {
namespace {

using testing::Device;
using testing::SyncTestServer;

// Gives each test its own server and a store opened through open_server_store, so the tests also
// cover the clean-up of address and token.
class ServerFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // Three extra slashes and the spaces around the token have to be removed, or the exact targets
    // and the "ok" verdict checked below would not match.
    auto opened = open_server_store(server.url() + "///", " " + server.token_for("f@x") + " ");
    ASSERT_TRUE(opened.ok()) << opened.error().text();
    store = std::move(opened).value();
  }
  // Declared before the store, so it is destroyed after it and outlives the store's client.
  SyncTestServer server;
  std::unique_ptr<ServerStore> store;
};

TEST_F(ServerFiles, KeysAreEscapedAndAbsenceDependsOnTheRequest) {
  ASSERT_TRUE(store->put("pages/a b~中.json", "one").ok());
  ASSERT_TRUE(store->put("pages/x.json", "two").ok());
  ASSERT_TRUE(store->put("quirlo-sync.json", "{}").ok());
  // The space becomes %20 and "中" its three UTF-8 bytes E4 B8 AD, while "/" and "~" stay. Entry 0
  // is the first put.
  EXPECT_EQ(server.take_log()[0]["target"], "/api/v1/files/pages/a%20b~%E4%B8%AD.json");
  EXPECT_EQ(store->list("pages/").value(),
            (std::vector<std::string>{"pages/a b~中.json", "pages/x.json"}));
  Json log = server.take_log();
  // In a query value the slash is escaped too, unlike in a file path.
  EXPECT_EQ(log[0]["target"], "/api/v1/files?prefix=pages%2F");
  EXPECT_EQ(log[0]["verdict"], "ok");
  EXPECT_EQ(store->get("pages/a b~中.json").value(), "one");
  // value() holds the optional from get, so this expects a successful call that found nothing.
  EXPECT_FALSE(store->get("pages/none.json").value());
  EXPECT_TRUE(store->remove("pages/none.json").ok());
  // The key was stored above, so create stops at its own GET and sends no PUT.
  EXPECT_FALSE(store->create("quirlo-sync.json", "{\"other\":1}").value());
  EXPECT_TRUE(store->create("pages/new.json", "{}").value());
  EXPECT_EQ(server.take_log().back()["ifNoneMatch"], "*");

  // Each row pairs a reply the server is told to give with the text the user reads: the server's
  // message beats the 404 fallback, and a 200 of the wrong shape is still an error.
  const std::pair<Json, std::string> list_failures[] = {
      {{{"status", 404}}, "服务器上没有这个地址（404），请检查服务器地址"},
      {{{"status", 404}, {"message", "没有这个账户"}}, "没有这个账户"},
      {{{"status", 200}, {"body", R"({"items":[]})"}}, "服务器返回的数据无法识别"},
      {{{"status", 200}, {"body", R"({"files":[{"name":"x"}]})"}}, "服务器返回的数据无法识别"},
      {{{"status", 301}, {"headers", {{"Location", "http://127.0.0.1:1/"}}}}, "服务器返回错误 301"},
  };
  for (const auto& [fault, expected] : list_failures) {
    server.fault(fault);
    auto listed = store->list("pages/");
    ASSERT_FALSE(listed.ok()) << to_json_text(fault);
    EXPECT_EQ(listed.error().text(), "Validation error: " + expected);
  }
  // The extra "size" and "more" fields must not disturb the listing.
  server.fault({{"status", 200}, {"body", R"({"files":[{"key":"k","size":3}],"more":1})"}});
  EXPECT_EQ(store->list("pages/").value(), std::vector<std::string>{"k"});

  // A redirected PUT is not counted as stored.
  server.fault({{"method", "PUT"}, {"status", 307}, {"headers", {{"Location", "/elsewhere"}}}});
  EXPECT_EQ(store->put("pages/r.json", "x").error().message(), "服务器返回错误 307");
}

TEST_F(ServerFiles, ABodyOverTheLimitIsRefusedWhole) {
  // 200 << 20 is 209,715,200 bytes, exactly 200 MiB; one byte more is the smallest body over the
  // limit.
  server.fault({{"method", "GET"}, {"size", (200 << 20) + 1}});
  auto read = store->get("pages/huge.json");
  ASSERT_FALSE(read.ok());
  EXPECT_TRUE(read.error().text().starts_with(
      "Validation error: 网络请求失败：服务器返回的数据超过 200 MiB，没有读取\n详情："))
      << read.error().text();
}

class TwoDevices : public ::testing::Test {
 protected:
  void SetUp() override {
    for (Device* d : {&a, &b}) sign_in(*d);
  }
  // Both devices share one account and one passphrase, so each can work with what the other
  // uploads. The token is written straight into the settings, without a login request.
  void sign_in(Device& d) {
    d.save({{"mode", "server"}, {"serverUrl", server.url()}, {"passphrase", "shared pass"}});
    d.set(server_token_setting_key(), server.token_for("two@x"));
  }
  SyncTestServer server;
  Device a, b;
};

TEST_F(TwoDevices, ConcurrentEditsEndAsThePageAndAConflictCopyOnBoth) {
  const std::string shared = a.add_page("shared");
  // The order matters: a has to upload before b has anything to download.
  EXPECT_EQ(a.ok("x_c2")["uploaded"], 1);
  EXPECT_EQ(b.ok("x_c2")["downloaded"], 1);
  for (const Json& entry : server.take_log()) EXPECT_EQ(entry["verdict"], "ok") << entry;

  expect_concurrent_edits_kept(a, b, shared);
  // Nothing is left to do: one vault read and one list.
  server.take_log();
  Json quiet = a.ok("x_c2");
  EXPECT_EQ(quiet["uploaded"].get<int>() + quiet["downloaded"].get<int>(), 0);
  EXPECT_EQ(server.take_log().size(), 2u);
}

TEST_F(TwoDevices, FullStorageAndStallsLeaveTheWorkspaceAlone) {
  a.add_page("one");
  for (const auto& [fault, expected] : std::vector<std::pair<Json, std::string>>{
           {{{"method", "PUT"}, {"path", "/api/v1/files/pages/"}, {"status", 413}},
            "云端空间已用完"},
           {{{"method", "PUT"},
             {"path", "/api/v1/files/pages/"},
             {"status", 413},
             {"message", "空间已满（1 GB）"}},
            "空间已满（1 GB）"}}) {
    server.fault(fault);
    EXPECT_EQ(a.error("x_c2"), "Validation error: " + expected);
    // The setting keeps the bare message, without the "Validation error: " prefix of the command's
    // error.
    EXPECT_EQ(a.setting("sync.lastError"), expected);
    // A refused upload must leave no sync_state row; the page then still counts as unsent.
    EXPECT_EQ(a.count("SELECT COUNT(*) FROM sync_state"), 0);
  }
  // Once the faults are over the same page uploads, which shows that the failed runs left it
  // pending.
  EXPECT_EQ(a.ok("x_c2")["uploaded"], 1);

  // The listing is never answered: only the client's own time limit ends the run. The limit is
  // short, yet far longer than the run's other exchanges take on a busy machine.
  HttpClientOptions short_limit = sync_http_options();
  short_limit.overall_timeout = std::chrono::seconds(5);
  // The time limit is handed over at construction, so this case needs a device of its own.
  Device impatient(short_limit);
  sign_in(impatient);
  impatient.add_page("local only");
  // Only the listing stalls, for twice the hang guard, far beyond the client's five seconds.
  server.fault({{"path", "/api/v1/files?"}, {"stall", 2 * testing::kHangGuard.count()}});
  EXPECT_TRUE(impatient.error("x_c2").starts_with("Validation error: 网络请求失败："));
  // Polled, because the server may notice the dropped connection later than the client gives up.
  EXPECT_TRUE(testing::eventually([&] { return server.stalls_given_up() == 1; }));
  EXPECT_EQ(impatient.count("SELECT COUNT(*) FROM pages"), 1);
  EXPECT_EQ(impatient.count("SELECT COUNT(*) FROM sync_state"), 0);
}

}  // namespace
}  // namespace quirlo
