// The WebDAV store against a real server on loopback (Debian's rclone).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "../../tests/process/child_process.h"
#include "db/snapshots.h"
#include "support/recording_hooks.h"
#include "support/temp_dir.h"
#include "support/workspace.h"
#include "sync/sync_engine.h"
#include "sync/webdav_store.h"

namespace quirlo {
namespace {

using namespace std::chrono_literals;

int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  socklen_t length = sizeof(addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
  ::close(fd);
  return ntohs(addr.sin_port);
}

bool accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  ::close(fd);
  return ok;
}

class RcloneWebDav : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = free_port();
    server_ = std::make_unique<testing::ChildProcess>(
        "/usr/bin/rclone",
        std::vector<std::string>{"serve", "webdav", served_.path().string(), "--addr",
                                 "127.0.0.1:" + std::to_string(port_), "--user", "u", "--pass", "p",
                                 "--config", "/dev/null"},
        std::map<std::string, std::optional<std::string>>{}, log_.path() / "rclone.log");
    for (int i = 0; i < 200 && !accepts(port_); ++i) std::this_thread::sleep_for(25ms);
    ASSERT_TRUE(accepts(port_)) << server_->errors();
  }

  Result<std::unique_ptr<WebDavStore>> open(const std::string& password = "p") {
    return open_webdav_store("http://127.0.0.1:" + std::to_string(port_), "u", password,
                             make_curl_http_client(sync_http_options()));
  }

  Result<SyncReport> sync(testing::TestWorkspace& ws) {
    auto store = open();
    if (!store.ok()) return store.error();
    return sync_pages(ws.db(), **store, {.device = "dev", .passphrase = "webdav pass"}, hooks_);
  }

  testing::TempDir served_, log_;
  int port_ = 0;
  std::unique_ptr<testing::ChildProcess> server_;
  testing::RecordingHooks hooks_;
};

TEST_F(RcloneWebDav, TwoWorkspacesSyncThroughTheServer) {
  testing::TestWorkspace a, b;
  std::string id = a.add_page("over webdav");
  a.add_block(id, "paragraph", "<p>hello</p>", "hello");
  auto first = sync(a);
  ASSERT_TRUE(first.ok()) << first.error().text();
  EXPECT_EQ(first->uploaded, 1u);
  EXPECT_TRUE(std::filesystem::exists(served_.path() / "QuirloSync" / "quirlo-sync.json"));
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

TEST_F(RcloneWebDav, WrongCredentialsAreRefused) {
  auto store = open("wrong");
  ASSERT_FALSE(store.ok());
  EXPECT_EQ(store.error().message(), "WebDAV 用户名或密码不正确（坚果云请使用「应用密码」）");
}

}  // namespace
}  // namespace quirlo
