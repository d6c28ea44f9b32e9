// Sign-in, registration and the account against the test sync server, through the dispatcher;
// every request there has its signature checked by the server.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/sync_test_server.h"
#include "sync/server_store.h"
#include "sync/signing.h"
#include "sync/sync_device_testing.h"
#include "sync/sync_settings.h"

namespace quirlo {
namespace {

using testing::Device;
using testing::SyncTestServer;

// Arguments of x_c3; the self-hosted server is meant unless official is set.
Json sign_in(const std::string& action, const std::string& email, const std::string& password,
             bool official = false) {
  return {{"official", official}, {"action", action}, {"email", email}, {"password", password}};
}

TEST(ServerAddress, TrimmedWithoutTrailingSlashes) {
  const std::pair<const char*, const char*> cases[] = {
      {"  https://sync.example.com///  ", "https://sync.example.com"},
      {"http://127.0.0.1:8080/root/", "http://127.0.0.1:8080/root"},
      {"\u3000https://a.example\t", "https://a.example"},
      {"ftp://a.example", nullptr},
      {"https:///", nullptr},
      {"HTTPS://a.example", nullptr},
      {"", nullptr},
  };
  for (const auto& [typed, expected] : cases) {
    auto checked = check_server_url(typed);
    if (expected) {
      EXPECT_EQ(checked.value(), expected) << typed;
    } else {
      ASSERT_FALSE(checked.ok()) << typed;
      EXPECT_EQ(checked.error().message(), "服务器地址需要以 https:// 开头");
    }
  }
}

// Only the exact text "register" may create an account; a different case, a trailing space or an
// empty action signs in. The rest follows what a successful sign-in sends, answers and stores.
TEST(ServerAccount, RegisterOrSignInByExactAction) {
  SyncTestServer server;
  Device device;
  // The address is saved with spaces and slashes around it, so the exact request targets below
  // also prove that it is normalised before a path is appended.
  device.save({{"serverUrl", " " + server.url() + "/// "}});
  const std::pair<const char*, const char*> actions[] = {{"register", "/api/v1/auth/register"},
                                                         {"Register", "/api/v1/auth/login"},
                                                         {"", "/api/v1/auth/login"},
                                                         {"register ", "/api/v1/auth/login"},
                                                         {"login", "/api/v1/auth/login"}};
  // The password begins and ends with spaces, so that the comparison of the sent body further down
  // would reveal any trimming.
  server.token_for("ann@example.com", {{"password", "  secret pw  "}});
  for (const auto& [action, path] : actions) {
    // Compared as std::string because action is a const char*, where == would compare addresses
    // instead of text.
    if (std::string(action) == "register") {
      Json account = device.ok("x_c3", sign_in(action, "  New@Example.com\u3000", "longenough"));
      EXPECT_EQ(account["email"], "new@example.com");  // as the server answers it
    } else {
      device.ok("x_c3", sign_in(action, " Ann@Example.com ", "  secret pw  "));
    }
    Json log = server.take_log();
    // Exactly one entry per command: neither sign-in nor registration makes a second request.
    ASSERT_EQ(log.size(), 1u) << action;
    EXPECT_EQ(log[0]["target"], path) << action;
    EXPECT_EQ(log[0]["verdict"], "ok");
    // From the second round on a token is already stored, yet signing in must not send it.
    EXPECT_TRUE(log[0]["authorization"].is_null());
    EXPECT_EQ(log[0]["contentType"], "application/json");
  }
  // The e-mail is sent trimmed, the password exactly as typed, in this order.
  device.ok("x_c3", sign_in("login", " ann@example.com ", "  secret pw  "));
  EXPECT_EQ(server.take_log()[0]["body"],
            R"({"email":"ann@example.com","password":"  secret pw  "})");

  // Typed in capitals but answered in lower case: the command's result and the stored e-mail both
  // take the server's spelling.
  Json account = device.ok("x_c3", sign_in("login", "ANN@example.com", "  secret pw  "));
  EXPECT_EQ(to_json_text(account),
            R"({"email":"ann@example.com","quotaBytes":1073741824,"usedBytes":0})");
  std::string token = device.setting(server_token_setting_key()).value();
  EXPECT_EQ(token.size(), 48u);
  EXPECT_EQ(device.setting("sync.server.email"), "ann@example.com");
  // The official login has its own settings, which a self-hosted sign-in leaves unset.
  EXPECT_FALSE(device.setting("sync.official.email"));
  Json config = device.ok("x_c0");
  EXPECT_TRUE(config["serverLoggedIn"]);
  EXPECT_EQ(config["serverEmail"], "ann@example.com");
  // Searches the whole configuration as text, so the token would be found under any member name.
  EXPECT_EQ(to_json_text(config).find(token), std::string::npos);
  // Goes through every setting instead of the known keys, so a password stored under an unexpected
  // name would also fail the test.
  const auto settings = read_all_settings(device.db()).value();
  for (const auto& [key, value] : settings)
    EXPECT_EQ(value.find("secret pw"), std::string::npos) << key;  // the password is never kept
  EXPECT_EQ(to_json_text(device.ok("x_c4", {{"official", false}})), to_json_text(account));
  // The log still holds the sign-in made just before, hence back() to reach the account request.
  EXPECT_EQ(server.take_log().back()["authorization"], "Bearer " + token);
}

// One test server plays the official one, while a marker token stands in the self-hosted slot to
// show that registering officially does not overwrite it or switch the sync mode.
TEST(ServerAccount, OfficialAccountLeavesModeAndOtherServerAlone) {
  SyncTestServer server;
  // The trailing slash must disappear again: the published address at the end is expected with a
  // single slash before "p".
  setenv("QUIRLO_SYNC_OFFICIAL_URL", (server.url() + "/").c_str(), 1);
  Device device;
  device.save({{"mode", "webdav"}});
  device.set(server_token_setting_key(), "self-hosted token");
  device.ok("x_c3", sign_in("register", "o@example.com", "12345678", true));
  Json config = device.ok("x_c0");
  EXPECT_EQ(config["mode"], "webdav");
  EXPECT_TRUE(config["officialLoggedIn"]);
  EXPECT_EQ(config["officialEmail"], "o@example.com");
  EXPECT_EQ(device.setting(server_token_setting_key()), "self-hosted token");
  EXPECT_EQ(device.ok("x_c4", {{"official", true}})["email"], "o@example.com");
  // In mode "official" sync runs and published addresses follow the official server.
  device.set("sync.mode", "official");
  device.add_page("官方同步");
  EXPECT_EQ(device.ok("x_c2")["uploaded"], 1);
  device.set("publishedPages", R"({"a":"s1"})");
  EXPECT_EQ(device.ok("published_page_url", {{"pageId", "a"}}), server.url() + "/p/s1");
  // The environment belongs to the whole process, so later tests would otherwise still be sent to
  // this server.
  unsetenv("QUIRLO_SYNC_OFFICIAL_URL");
}

// Every way a sign-in can fail must give its fixed message and leave both the token and the e-mail
// unset. Most of the malformed replies contain a usable token "t", so storing it before the
// account is checked would show up.
TEST(ServerAccount, FailuresStoreNothing) {
  SyncTestServer server;
  Device device;
  const std::string fine = R"({"email":"a@x","quotaBytes":10,"usedBytes":1})";
  struct Case {
    Json fault;
    std::string expected;
  };
  // A 401 gets fixed wording even when the server sends a message, while a 400 passes the server's
  // message on. An empty message on a 404 falls back to the general text. The redirect is reported
  // as status 302 and not followed. Among the 200 replies, text after the JSON, a repeated member,
  // a negative or fractional quota, and a missing usedBytes or token are each unreadable.
  const Case cases[] = {
      {{{"status", 401}, {"message", "密码错误"}}, "登录已失效，请重新登录"},
      {{{"status", 400}, {"message", "邮箱格式不对"}}, "邮箱格式不对"},
      {{{"status", 500}, {"body", "<html>oops</html>"}}, "服务器返回错误 500"},
      {{{"status", 404}, {"body", R"({"message":""})"}},
       "服务器上没有这个地址（404），请检查服务器地址"},
      {{{"status", 413}}, "云端空间已用完"},
      {{{"status", 302}, {"headers", {{"Location", "http://127.0.0.1:1/steal"}}}},
       "服务器返回错误 302"},
      {{{"status", 200}, {"body", "not json"}}, "服务器返回的数据无法识别"},
      {{{"status", 200}, {"body", ""}}, "服务器返回的数据无法识别"},
      {{{"status", 200}, {"body", R"({"token":"t","account":)" + fine + "} x"}},
       "服务器返回的数据无法识别"},
      {{{"status", 200}, {"body", R"({"token":"t","token":"u","account":)" + fine + "}"}},
       "服务器返回的数据无法识别"},
      {{{"status", 200},
        {"body", R"({"token":"t","account":{"email":"a","quotaBytes":-1,"usedBytes":0}})"}},
       "服务器返回的数据无法识别"},
      {{{"status", 200},
        {"body", R"({"token":"t","account":{"email":"a","quotaBytes":1.5,"usedBytes":0}})"}},
       "服务器返回的数据无法识别"},
      {{{"status", 200}, {"body", R"({"token":"t","account":{"email":"a","quotaBytes":1}})"}},
       "服务器返回的数据无法识别"},
      {{{"status", 200}, {"body", R"({"account":)" + fine + "}"}}, "服务器返回的数据无法识别"},
  };
  EXPECT_EQ(device.error("x_c3", sign_in("login", "a", "b")),
            "Validation error: 请先填写服务器地址");
  // Three spaces are not an empty setting, so the address check answers here and not the request
  // to fill one in.
  device.set("sync.server.url", "   ");
  EXPECT_EQ(device.error("x_c3", sign_in("login", "a", "b")),
            "Validation error: 服务器地址需要以 https:// 开头");
  device.set("sync.server.url", server.url());
  for (const Case& c : cases) {
    server.fault(c.fault);
    EXPECT_EQ(device.error("x_c3", sign_in("login", "a@x", "pw")),
              "Validation error: " + c.expected)
        << to_json_text(c.fault);
    // Checked after each case, so the failing one is known; a write by one case would also spoil
    // those that follow.
    EXPECT_FALSE(device.setting(server_token_setting_key()));
    EXPECT_FALSE(device.setting("sync.server.email"));
  }
  // A token from the server is never part of an error either.
  EXPECT_EQ(device.error("x_c3", sign_in("login", "nobody@x", "pw")),
            "Validation error: 邮箱或密码不正确");
}

// Reads the account with a token placed directly in the settings, without signing in first.
TEST(ServerAccount, ReadingTheAccount) {
  SyncTestServer server;
  Device device;
  EXPECT_EQ(device.error("x_c4", {{"official", false}}), "Validation error: 请先登录同步服务器");
  device.save({{"serverUrl", server.url()}});
  std::string token = server.token_for("r@x", {{"quota", 5000}});
  // Stored with white space around it; the Authorization header must carry the bare token, as a
  // line break would not belong in a header.
  device.set(server_token_setting_key(), "  " + token + "\n");
  EXPECT_EQ(to_json_text(device.ok("x_c4", {{"official", false}})),
            R"({"email":"r@x","quotaBytes":5000,"usedBytes":0})");
  EXPECT_EQ(server.take_log()[0]["authorization"], "Bearer " + token);

  server.fault({{"status", 401}});
  EXPECT_EQ(device.error("x_c4", {{"official", false}}),
            "Validation error: 登录已失效，请重新登录");
  EXPECT_TRUE(device.setting(server_token_setting_key()));  // kept until the user signs out
  // A reply that is valid JSON but has a negative quota fails in read_account_info, and the user
  // sees only the general message.
  server.fault({{"status", 200}, {"body", R"({"email":"r@x","quotaBytes":-1,"usedBytes":0})"}});
  EXPECT_EQ(device.error("x_c4", {{"official", false}}),
            "Validation error: 服务器返回的数据无法识别");
}

// The server's clock is set 1000 seconds ahead, so the first request is refused for its timestamp
// and the second, signed with the corrected time, passes.
TEST(ServerSigning, ClockSkewIsRetriedOnceWithTheServersClock) {
  SyncTestServer server;
  Device device;
  device.save({{"serverUrl", server.url()}});
  device.set(server_token_setting_key(), server.token_for("c@x"));
  server.control("clock", {{"offset", 1000}});
  device.ok("x_c4", {{"official", false}});
  Json log = server.take_log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["verdict"], "skew");
  EXPECT_EQ(log[1]["verdict"], "ok");
  // The retry must be signed afresh: repeating the first nonce would make it look like a replay.
  EXPECT_NE(log[0]["nonce"], log[1]["nonce"]);
  // The sent timestamp minus the local time gives the correction applied, about 1000; the margin
  // of 5 allows for the time the test itself takes.
  int64_t corrected = std::stoll(log[1]["ts"].get<std::string>()) - unix_now_secs();
  EXPECT_NEAR(static_cast<double>(corrected), 1000.0, 5.0);
  EXPECT_NEAR(static_cast<double>(clock_offset()), 1000.0, 5.0);

  // Only the exact value "1" asks for the retry; a dropped connection is never retried.
  for (const char* skew : {"true", "0"}) {
    server.fault({{"status", 401}, {"headers", {{"x-zo-clock-skew", skew}}}});
    EXPECT_EQ(device.error("x_c4", {{"official", false}}),
              "Validation error: 登录已失效，请重新登录");
    // A single log entry proves that the 401 was reported at once, without a second attempt.
    EXPECT_EQ(server.take_log().size(), 1u) << skew;
  }
  server.fault({{"stall", 0}});
  // Only the fixed start of the message is compared, since the rest describes the particular
  // network failure.
  EXPECT_TRUE(
      device.error("x_c4", {{"official", false}}).starts_with("Validation error: 网络请求失败："));
  EXPECT_EQ(server.take_log().size(), 1u);
}

}  // namespace
}  // namespace quirlo
