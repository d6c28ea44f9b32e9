// The WebDAV store against real servers on loopback (Debian's rclone and apache2 with mod_dav).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "db/snapshots.h"
#include "support/recording_hooks.h"
#include "support/workspace.h"
#include "sync/loopback_webdav_testing.h"
#include "sync/memory_store_testing.h"
#include "sync/sync_engine.h"
#include "sync/webdav_store.h"

namespace quirlo {
namespace {

using namespace std::chrono_literals;

class RealWebDav : public ::testing::TestWithParam<testing::WebDavKind> {
 protected:
  void SetUp() override {
    std::string failure;
    server_ = testing::LoopbackWebDav::start(GetParam(), failure);
    ASSERT_TRUE(server_) << failure;
  }

  Result<std::unique_ptr<WebDavStore>> open(const std::string& password = "p") {
    return open_webdav_store(server_->url(), "u", password,
                             make_curl_http_client(sync_http_options()));
  }

  Result<SyncReport> sync(testing::TestWorkspace& ws, const std::string& device = "dev") {
    auto store = open();
    if (!store.ok()) return store.error();
    return sync_pages(ws.db(), **store, {.device = device, .passphrase = "webdav pass"}, hooks_);
  }

  std::unique_ptr<testing::LoopbackWebDav> server_;
  testing::RecordingHooks hooks_;
};

TEST_P(RealWebDav, TwoWorkspacesSyncThroughTheServer) {
  testing::TestWorkspace a, b;
  std::string id = a.add_page("over webdav");
  a.add_block(id, "paragraph", "<p>hello</p>", "hello");
  auto first = sync(a);
  ASSERT_TRUE(first.ok()) << first.error().text();
  EXPECT_EQ(first->uploaded, 1u);
  EXPECT_TRUE(std::filesystem::exists(server_->served() / "QuirloSync" / "quirlo-sync.json"));
  auto second = sync(b);
  ASSERT_TRUE(second.ok()) << second.error().text();
  EXPECT_EQ(second->downloaded, 1u);
  auto copy = *load_page_snapshot(b.conn(), id);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->blocks.at(0).plain_text, "hello");

  // A deletion travels back, and nothing is left to do afterwards.
  ASSERT_TRUE(b.conn().exec("DELETE FROM pages WHERE id = '" + id + "'").ok());
  EXPECT_EQ(sync(b)->deleted_remote, 1u);
  EXPECT_EQ(sync(a)->deleted_local, 1u);
  auto quiet = sync(a);
  EXPECT_EQ(quiet->uploaded + quiet->downloaded + quiet->deleted_local, 0u);
}

// An address two levels below the served root that the server does not have yet: each level is
// made, and a level that cannot be one (a file is in its place) is named.
TEST_P(RealWebDav, MissingFoldersOfTheAddressAreMade) {
  auto opened = open_webdav_store(server_->url() + "/team/notes", "u", "p",
                                  make_curl_http_client(sync_http_options()));
  ASSERT_TRUE(opened.ok()) << opened.error().message();
  EXPECT_TRUE(std::filesystem::is_directory(server_->served() / "team/notes/QuirloSync/pages"));
  testing::TestWorkspace ws;
  ws.add_page("deep");
  auto run = sync_pages(ws.db(), **opened, {.device = "dev", .passphrase = "p"}, hooks_);
  ASSERT_TRUE(run.ok()) << run.error().text();
  EXPECT_EQ(run->uploaded, 1u);

  std::ofstream(server_->served() / "blocked") << "a file";
  auto blocked = open_webdav_store(server_->url() + "/blocked/notes", "u", "p",
                                   make_curl_http_client(sync_http_options()));
  ASSERT_FALSE(blocked.ok());
  EXPECT_TRUE(blocked.error().message().starts_with("无法在 WebDAV 上创建文件夹“/blocked/"))
      << blocked.error().message();
}

TEST_P(RealWebDav, WrongCredentialsAreRefused) {
  auto store = open("wrong");
  ASSERT_FALSE(store.ok());
  EXPECT_EQ(store.error().message(), "WebDAV 用户名或密码不正确（坚果云请使用「应用密码」）");
}

// A request that gets no usable answer is told in plain words, the client's own text kept as
// the detail: a port nobody listens on, a name that resolves nowhere, a server that never answers,
// a secure address on a plain server, a wrong password.
TEST(ApacheWebDav, FailuresAreToldInPlainWords) {
  std::string failure;
  auto server = testing::LoopbackWebDav::start(testing::WebDavKind::apache, failure);
  ASSERT_TRUE(server) << failure;
  // Accepts connections (the system does, for its backlog) and never answers.
  const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(::listen(silent, 8), 0);
  ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string silent_url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));

  struct Case {
    std::string name, url, password, expected;
    bool detailed = true;  // the client's text follows as the detail
  };
  const Case cases[] = {
      {"refused", "http://127.0.0.1:" + std::to_string(testing::free_loopback_port()), "p",
       "网络请求失败：无法连接到服务器（连接被拒绝），请检查地址和端口，并确认服务器正在运行"},
      {"name not found", "http://quirlo-sync.invalid/dav", "p",
       "网络请求失败：找不到服务器，请检查地址中的服务器名称和网络连接"},
      {"time-out", silent_url, "p", "网络请求失败：连接服务器超时，请检查网络连接后重试"},
      {"secure address on a plain server", "https://127.0.0.1:" + std::to_string(server->port()),
       "p", "网络请求失败：无法与服务器建立安全连接（证书无法验证或加密握手失败），连接已中止"},
      {"wrong password", server->url(), "wrong",
       "WebDAV 用户名或密码不正确（坚果云请使用「应用密码」）", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpClientOptions options = sync_http_options();
    options.connect_timeout = 2s;
    options.overall_timeout = 2s;
    auto opened = open_webdav_store(c.url, "u", c.password, make_curl_http_client(options));
    ASSERT_FALSE(opened.ok());
    const std::string message = opened.error().message();
    const size_t detail = message.find("\n详情：");
    EXPECT_EQ(message.substr(0, detail), c.expected) << message;
    EXPECT_EQ(detail != std::string::npos, c.detailed) << message;
    if (c.detailed && detail != std::string::npos)
      EXPECT_GT(message.size(), detail + std::string("\n详情：").size()) << message;
  }
  ::close(silent);
}

// Two first runs at once: apache keeps "If-None-Match: *", so one device makes the vault and the
// other reads it back, and both seal pages under one salt. (rclone ignores the header.)
TEST(ApacheWebDav, TwoFirstRunsAtOnceShareOneVault) {
  std::string failure;
  auto server = testing::LoopbackWebDav::start(testing::WebDavKind::apache, failure);
  ASSERT_TRUE(server) << failure;
  testing::RecordingHooks hooks;
  testing::TestWorkspace a, b, c;
  a.add_page("from a");
  b.add_page("from b");
  auto run = [&](testing::TestWorkspace& ws, const std::string& device) -> Result<SyncReport> {
    auto store =
        open_webdav_store(server->url(), "u", "p", make_curl_http_client(sync_http_options()));
    if (!store.ok()) return store.error();
    return sync_pages(ws.db(), **store, {.device = device, .passphrase = "shared pass"}, hooks);
  };
  std::optional<Result<SyncReport>> first, second;
  std::thread one([&] { first = run(a, "a"); });
  std::thread two([&] { second = run(b, "b"); });
  one.join();
  two.join();
  ASSERT_TRUE(first->ok()) << first->error().text();
  ASSERT_TRUE(second->ok()) << second->error().text();
  // A third device opens every page file with the one vault key.
  auto third = run(c, "c");
  ASSERT_TRUE(third.ok()) << third.error().text();
  EXPECT_GE(third->downloaded, 2u);
}

// Counts the page files a run asks for.
class CountingStore final : public testing::ForwardingStore {
 public:
  using ForwardingStore::ForwardingStore;
  Result<std::optional<std::string>> get(std::string_view key) override {
    if (key.starts_with("pages/")) ++page_gets;
    return inner_.get(key);
  }
  std::atomic<size_t> page_gets{0};
};

// Names locked but never written: apache lists them beside the page files without a length and
// has nothing to give for them. The listing's word is taken, so they cost no request each.
TEST(ApacheWebDav, NamesListedWithoutContentCostNoRequest) {
  std::string failure;
  auto server = testing::LoopbackWebDav::start(testing::WebDavKind::apache, failure);
  ASSERT_TRUE(server) << failure;
  testing::RecordingHooks hooks;
  testing::TestWorkspace a, b;
  a.add_page("written");
  auto open = [&] {
    return open_webdav_store(server->url(), "u", "p", make_curl_http_client(sync_http_options()));
  };
  ASSERT_TRUE(sync_pages(a.db(), **open(), {.device = "a", .passphrase = "pass"}, hooks).ok());
  std::unique_ptr<HttpClient> client = make_curl_http_client(sync_http_options());
  const std::string lock =
      R"(<?xml version="1.0"?><d:lockinfo xmlns:d="DAV:"><d:lockscope><d:exclusive/></d:lockscope>)"
      R"(<d:locktype><d:write/></d:locktype></d:lockinfo>)";
  for (int i = 0; i < 50; ++i) {
    HttpOutcome locked =
        client->send({"LOCK",
                      server->url() + "/QuirloSync/pages/lost-" + std::to_string(i) + "~" +
                          std::string(20, 'a') + ".json",
                      {{"Authorization", "Basic dTpw"}, {"Content-Type", "application/xml"}},
                      lock});
    ASSERT_TRUE(locked.ok() && locked.response().status == 200);
  }
  auto store = open();
  ASSERT_TRUE(store.ok()) << store.error().text();
  Result<std::vector<std::string>> listed = (*store)->list("pages/");
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ(listed->size(), 1u);
  CountingStore counting(**store);
  auto run = sync_pages(b.db(), counting, {.device = "b", .passphrase = "pass"}, hooks);
  ASSERT_TRUE(run.ok()) << run.error().text();
  EXPECT_EQ(run->downloaded, 1u);
  EXPECT_EQ(counting.page_gets, 1u);
}

INSTANTIATE_TEST_SUITE_P(Servers, RealWebDav,
                         ::testing::Values(testing::WebDavKind::rclone,
                                           testing::WebDavKind::apache),
                         [](const auto& info) {
                           return info.param == testing::WebDavKind::rclone ? "rclone" : "apache";
                         });

}  // namespace
}  // namespace quirlo
