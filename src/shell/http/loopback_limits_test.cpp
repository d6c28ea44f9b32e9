// Local processes without the key must not starve the loopback server: slow clients are cut
// off, each address holds a bounded number of connections, open event streams hold no command
// worker and oversized bodies are refused.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "shell/http/http_shell.h"

namespace quirlo {
namespace {
using namespace std::chrono_literals;

// Guards against a hang only: a loaded machine may take long for any step, and the limits under
// test are far shorter, so waiting longer never hides a limit that does not work.
constexpr auto kGuard = 60s;

class RawConnection {
 public:
  explicit RawConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawConnection() { ::close(fd_); }
  RawConnection(const RawConnection&) = delete;

  bool connected() const { return connected_; }
  bool send(const std::string& text) {
    return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size());
  }
  void finish_sending() { ::shutdown(fd_, SHUT_WR); }
  // What arrives within the time; stops early at the end of the stream.
  std::string receive(std::chrono::milliseconds within, bool* closed = nullptr) {
    std::string out;
    auto deadline = std::chrono::steady_clock::now() + within;
    while (true) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd fd{fd_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0) break;
      char buffer[4096];
      ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
      if (got <= 0) {
        if (closed) *closed = true;
        break;
      }
      out.append(buffer, static_cast<size_t>(got));
      if (!closed && out.find("\r\n\r\n") != std::string::npos) break;
    }
    return out;
  }

 private:
  int fd_;
  bool connected_ = false;
};

class LoopbackLimitsTest : public ::testing::Test {
 protected:
  void start(ConnectionLimits limits) {
    stop();
    shell_ = std::make_unique<HttpShell>(
        [](const std::string&, Json args, const std::string&,
           const std::function<void(CommandReply)>& done) { done(CommandReply::success(args)); },
        limits);
    port_ = shell_->bind(0).value();
    server_ = std::thread([this] { shell_->serve(); });
  }
  void stop() {
    if (!shell_) return;
    shell_->stop();
    server_.join();
    shell_.reset();
  }
  void TearDown() override { stop(); }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  httplib::Result echo() {
    httplib::Client client("127.0.0.1", port_);
    client.set_connection_timeout(kGuard);
    client.set_read_timeout(kGuard);
    return client.Post("/ipc/echo", {{"X-Quirlo-Key", shell_->key()}}, R"({"a":1})",
                       "application/json");
  }

  std::unique_ptr<HttpShell> shell_;
  int port_ = 0;
  std::thread server_;
};

TEST_F(LoopbackLimitsTest, SlowClientsAndOpenEventStreamsLeaveCommandsAnswered) {
  // Only the read limit can end a trickling request: no silence or idle limit is reachable, so
  // a client slowed by a busy machine is still cut off by the read limit alone.
  start(ConnectionLimits{
      .request_read = 1000ms, .body_silence = kGuard, .idle = kGuard, .per_address = 256});
  std::vector<std::unique_ptr<RawConnection>> streams;
  for (int i = 0; i < 70; ++i) {
    streams.push_back(std::make_unique<RawConnection>(port_));
    ASSERT_TRUE(streams.back()->send("GET /events?key=" + shell_->key() +
                                     " HTTP/1.1\r\nHost: " + host() + "\r\n\r\n"));
  }
  for (auto& stream : streams) {
    ASSERT_NE(stream->receive(kGuard).find("200 OK"), std::string::npos);
  }

  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < 100; ++i) {
    slow.push_back(std::make_unique<RawConnection>(port_));
    ASSERT_TRUE(slow.back()->send("POST /ipc/list_pages HTTP/1.1\r\n"));
  }
  std::atomic<bool> trickling{true};
  // They keep sending until the test has seen them all cut off: a limit on silence, were it
  // applied to headers, would never end them.
  std::thread trickle([&] {
    for (int line = 0; trickling; ++line) {
      for (auto& connection : slow) connection->send("X-Slow-" + std::to_string(line) + ": 1\r\n");
      std::this_thread::sleep_for(100ms);
    }
  });

  httplib::Result answer = echo();
  ASSERT_TRUE(answer) << httplib::to_string(answer.error());
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, R"({"a":1})");

  // The trickling clients are cut off once their request has taken the read limit, while they
  // still send.
  auto deadline = std::chrono::steady_clock::now() + kGuard;
  size_t cut = 0;
  for (auto& connection : slow) {
    bool closed = false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    connection->receive(std::max(left, 1ms), &closed);
    cut += closed ? 1 : 0;
  }
  trickling = false;
  trickle.join();
  EXPECT_EQ(cut, slow.size());
}

// Keyless clients filling the address close each other, oldest first, and never the page's
// keyed connections; once every place is keyed a keyless client is refused.
TEST_F(LoopbackLimitsTest, KeylessConnectionsMakeRoomAndKeyedOnesKeepTheirReserve) {
  start(ConnectionLimits{
      .request_read = 1000ms, .idle = 5000ms, .per_address = 6, .keyed_reserve = 2});
  auto keyed_stream = [&] {
    auto connection = std::make_unique<RawConnection>(port_);
    EXPECT_TRUE(connection->send("GET /events?key=" + shell_->key() +
                                 " HTTP/1.1\r\nHost: " + host() + "\r\n\r\n"));
    EXPECT_NE(connection->receive(kGuard).find("200 OK"), std::string::npos);
    return connection;
  };
  std::vector<std::unique_ptr<RawConnection>> keyed;
  for (int i = 0; i < 2; ++i) keyed.push_back(keyed_stream());

  std::vector<std::unique_ptr<RawConnection>> keyless;
  for (int i = 0; i < 12; ++i) keyless.push_back(std::make_unique<RawConnection>(port_));
  httplib::Result answer = echo();  // a new page connection gets in among them
  ASSERT_TRUE(answer) << httplib::to_string(answer.error());
  EXPECT_EQ(answer->status, 200);

  // At most four keyless places: at least nine of the twelve are closed.
  std::vector<bool> closed(keyless.size(), false);
  auto deadline = std::chrono::steady_clock::now() + kGuard;
  while (std::count(closed.begin(), closed.end(), true) < 9 &&
         std::chrono::steady_clock::now() < deadline) {
    for (size_t i = 0; i < keyless.size(); ++i) {
      bool ended = false;
      if (!closed[i]) keyless[i]->receive(10ms, &ended);
      closed[i] = closed[i] || ended;
    }
  }
  EXPECT_GE(std::count(closed.begin(), closed.end(), true), 9);
  for (auto& stream : keyed) {
    bool ended = false;
    stream->receive(50ms, &ended);
    EXPECT_FALSE(ended);
  }

  // Every place keyed: a keyless client is refused, the keyed ones stay.
  keyless.clear();
  for (int i = 0; i < 4; ++i) keyed.push_back(keyed_stream());
  RawConnection extra(port_);
  bool refused = false;
  extra.receive(kGuard, &refused);
  EXPECT_TRUE(refused);
  for (auto& stream : keyed) {
    bool ended = false;
    stream->receive(10ms, &ended);
    EXPECT_FALSE(ended);
  }
}

// A large body over a slow link takes longer than the read limit: only silence ends it.
TEST_F(LoopbackLimitsTest, ABodyIsCutOffBySilenceNotByItsLength) {
  struct Case {
    const char* name;
    ConnectionLimits limits;
    bool falls_silent;
  };
  const std::string body = R"({"text":")" + std::string(1 << 20, 'x') + R"("})";
  // Each case leaves its client's own timing no say: the steady one sends for longer than the
  // read limit (its sleeps only add) while the silence limit is a hang guard, and the silent one
  // stops sending with a read limit longer than the wait, so only the silence limit can end it.
  for (const Case& c : {
           Case{"steady", {.request_read = 500ms, .body_silence = kGuard, .idle = kGuard}, false},
           Case{"silent",
                {.request_read = 10 * kGuard, .body_silence = 100ms, .idle = kGuard},
                true},
       }) {
    SCOPED_TRACE(c.name);
    start(c.limits);
    RawConnection connection(port_);
    ASSERT_TRUE(connection.send("POST /ipc/echo HTTP/1.1\r\nHost: " + host() +
                                "\r\nX-Quirlo-Key: " + shell_->key() +
                                "\r\nConnection: close\r\nContent-Type: application/json"
                                "\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n"));
    // Ten pieces 150 ms apart (three times the read limit in all), or the first piece alone.
    const size_t piece = body.size() / 10 + 1;
    for (size_t at = 0; at < body.size(); at += piece) {
      ASSERT_TRUE(connection.send(body.substr(at, piece)));
      if (c.falls_silent) break;
      std::this_thread::sleep_for(150ms);
    }
    bool closed = false;
    std::string response = connection.receive(kGuard, &closed);
    EXPECT_TRUE(closed);
    if (c.falls_silent) {
      EXPECT_EQ(response.find("200 OK"), std::string::npos);
    } else {
      EXPECT_EQ(response.rfind("HTTP/1.1 200", 0), 0u) << response.substr(0, 200);
      EXPECT_NE(response.find(std::string(1000, 'x')), std::string::npos);
    }
  }
}

// A page's save is megabytes, read into a buffer of its announced size or, sent in chunks,
// as it comes; either way the command gets it whole (a save is handed over as its text, which the
// answer here echoes byte for byte).
TEST_F(LoopbackLimitsTest, ALargeBodyArrivesWholeWithItsLengthOrInChunks) {
  start(ConnectionLimits{});
  std::string body = R"({"pageId":"p","blocks":[)";
  for (int i = 0; i < 20000; ++i) {
    if (i > 0) body += ',';
    body += R"({"id":"b)" + std::to_string(i) + R"(","blockType":"paragraph","content":"段落 )" +
            std::string(100, 'x') + R"("})";
  }
  body += "]}";
  httplib::Client client("127.0.0.1", port_);
  client.set_read_timeout(kGuard);
  client.set_write_timeout(kGuard);
  const httplib::Headers key{{"X-Quirlo-Key", shell_->key()}};
  httplib::Result sized = client.Post("/ipc/save_page_blocks", key, body, "application/json");
  ASSERT_TRUE(sized);
  EXPECT_EQ(sized->status, 200);
  EXPECT_TRUE(sized->body == body) << sized->body.size() << " bytes of " << body.size();
  httplib::Result chunked = client.Post(
      "/ipc/save_page_blocks", key,
      [&body](size_t offset, httplib::DataSink& sink) {
        const size_t piece = std::min<size_t>(body.size() - offset, 65536);
        sink.write(body.data() + offset, piece);
        if (offset + piece == body.size()) sink.done();
        return true;
      },
      "application/json");
  ASSERT_TRUE(chunked);
  EXPECT_EQ(chunked->status, 200);
  EXPECT_TRUE(chunked->body == body) << chunked->body.size() << " bytes of " << body.size();
}

// A request without the key is refused unread, its body taken off the connection all the same:
// the next request on the kept-alive connection is answered as sent.
TEST_F(LoopbackLimitsTest, ARefusedRequestsBodyLeavesTheKeptConnectionInStep) {
  start(ConnectionLimits{});
  httplib::Client client("127.0.0.1", port_);
  client.set_keep_alive(true);
  client.set_read_timeout(kGuard);
  httplib::Result refused = client.Post(
      "/ipc/echo", R"({"a":")" + std::string(100000, 'y') + R"("})", "application/json");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
  httplib::Result answered =
      client.Post("/ipc/echo", {{"X-Quirlo-Key", shell_->key()}}, R"({"b":2})", "application/json");
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->status, 200);
  EXPECT_EQ(answered->body, R"({"b":2})");
}

TEST_F(LoopbackLimitsTest, AnOversizedBodyIsRefusedWith413AndATextSayingWhy) {
  start(ConnectionLimits{});
  struct Case {
    std::string content_type, length, body, message;
  };
  const std::string form(20000, 'a');
  for (const Case& c : {
           Case{"application/json", "400000000", "{\"title\":\"",
                "request body too large: at most 267 MB"},
           Case{"application/x-www-form-urlencoded", std::to_string(form.size()), form,
                "request body sent as a form: commands take JSON"},
       }) {
    RawConnection connection(port_);
    ASSERT_TRUE(connection.send("POST /ipc/echo HTTP/1.1\r\nHost: " + host() +
                                "\r\nX-Quirlo-Key: " + shell_->key() +
                                "\r\nContent-Type: " + c.content_type +
                                "\r\nContent-Length: " + c.length + "\r\n\r\n" + c.body));
    connection.finish_sending();
    bool closed = false;
    std::string response = connection.receive(kGuard, &closed);
    EXPECT_EQ(response.rfind("HTTP/1.1 413", 0), 0u) << response;
    EXPECT_NE(response.find(c.message), std::string::npos) << response;
  }
}

}  // namespace
}  // namespace quirlo
