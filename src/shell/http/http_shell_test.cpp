/*
 * Runs a real HttpShell on a loopback port and checks what comes back over HTTP, event streams and
 * a raw socket. The fixture binds a free port, serves on a second thread and hands the shell a
 * handler that picks its reply by command name, so a POST travels through the key, Host and Origin
 * checks to that handler and back. Handler and tests share the set of thread ids and a promise
 * that tells when the large answer has been let go. Two tests do without the fixture, because they
 * need a shell that is not yet serving.
 */
#include "shell/http/http_shell.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <algorithm>
#include <future>
#include <regex>
#include <set>
#include <thread>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "shell/assets/embedded_assets.h"
#include "support/temp_dir.h"
#include "util/json.h"
#include "util/json_text.h"

namespace quirlo {
namespace {

class LoopbackTest : public ::testing::Test {
 protected:
  // Binding comes first and on this thread, because the port it returns is needed for the client
  // and by tests that write their own Host header. serve() blocks, so it gets a thread of its own.
  void SetUp() override {
    shell_ = std::make_unique<HttpShell>([this](const std::string& name, Json args,
                                                const std::string& label,
                                                const std::function<void(CommandReply)>& done) {
      {
        // The lock keeps the set intact even if commands were to arrive on several threads, which
        // is the very thing the one-thread test looks for. It is released before the reply is
        // made.
        std::lock_guard<std::mutex> lock(mutex_);
        threads_.insert(std::this_thread::get_id());
      }
      if (name == "echo")
        return done(CommandReply::success(Json{{"args", args}, {"label", label}}));
      // Zero bytes and 255 show up any treatment as text: a zero ends a C string, and 255 never
      // occurs in UTF-8.
      if (name == "bytes") return done(CommandReply::success(Json::binary({0, 1, 0, 0, 255})));
      if (name == "large") {
        CommandReply reply = CommandReply::success(json_text_value(large_answer()));
        // The pointer is null, but a shared_ptr built with a deleter runs it all the same when the
        // last copy goes, and that fulfils the promise. A promise can be set only once, so a test
        // may ask for "large" a single time.
        reply.until_sent = std::shared_ptr<void>(nullptr, [this](void*) { sent_.set_value(); });
        return done(std::move(reply));
      }
      done(CommandReply::failure("Command " + name + " not found"));
    });
    port_ = shell_->bind(0).value();
    server_ = std::thread([this] { shell_->serve(); });
    client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
  }
  void TearDown() override {
    // Stop has to come before the join: serve() returns only after it, and destroying a thread
    // that is still joinable ends the process.
    shell_->stop();
    server_.join();
  }

  httplib::Headers with_key(std::string key) { return {{"X-Quirlo-Key", std::move(key)}}; }

  // A JSON string far larger than what the sockets' buffers of one connection can hold.
  static std::string large_answer() { return "\"" + std::string(32 << 20, 'x') + "\""; }

  std::unique_ptr<HttpShell> shell_;
  int port_ = 0;
  std::thread server_;
  std::unique_ptr<httplib::Client> client_;
  std::mutex mutex_;
  // Holds distinct ids, so its size is the number of threads that have run the handler, however
  // many commands there were.
  std::set<std::thread::id> threads_;
  std::promise<void> sent_;  // kept until the "large" answer is written
};

TEST_F(LoopbackTest, AddressLineCarriesAFreshKey) {
  EXPECT_TRUE(std::regex_match(shell_->address(),
                               std::regex("http://127\\.0\\.0\\.1:[0-9]+/\\?key=[0-9a-f]{40}")));
  // This shell is never bound, so its key must exist from construction on.
  HttpShell other([](auto&&...) {});
  EXPECT_NE(other.key(), shell_->key());
}

TEST(LoopbackStop, AStopBeforeServingKeepsServeFromBlocking) {
  HttpShell shell([](auto&&...) {});
  ASSERT_TRUE(shell.bind(0));
  shell.stop();
  // The future is declared after the shell and its destructor waits for the task, so the shell
  // cannot go away while serve() still uses it. The 30 seconds are only an upper limit.
  auto served = std::async(std::launch::async, [&shell] { shell.serve(); });
  EXPECT_EQ(served.wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

TEST_F(LoopbackTest, BinaryAnswersGoOutAsRawBytes) {
  auto answer = client_->Post("/ipc/bytes", with_key(shell_->key()), "{}", "application/json");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->get_header_value("Content-Type"), "application/octet-stream");
  // The length is given because the constructor would otherwise stop at the leading zero and
  // compare against an empty string.
  EXPECT_EQ(answer->body, std::string("\x00\x01\x00\x00\xff", 5));
}

TEST_F(LoopbackTest, CommandsAnswerJsonOrTheErrorText) {
  auto ok =
      client_->Post("/ipc/echo", with_key(shell_->key()), R"({"id":"p1"})", "application/json");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->get_header_value("Content-Type"), "application/json; charset=utf-8");
  // The request names no label, so "main" here is what the shell fills in.
  EXPECT_EQ(ok->body, R"({"args":{"id":"p1"},"label":"main"})");
  EXPECT_FALSE(ok->has_header("Access-Control-Allow-Origin"));

  auto unknown = client_->Post("/ipc/nope", with_key(shell_->key()), "{}", "application/json");
  EXPECT_EQ(unknown->status, 400);
  EXPECT_EQ(unknown->get_header_value("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(unknown->body, "Command nope not found");

  // The key "a" appears twice. The echo handler would answer 200 to whatever reached it, so the
  // 400 shows that the body was turned down beforehand.
  auto bad_json =
      client_->Post("/ipc/echo", with_key(shell_->key()), R"({"a":1,"a":2})", "application/json");
  EXPECT_EQ(bad_json->status, 400);
}

// What waits for an answer to be out of the way (the start's work after the first page list) is
// held until its last byte has been written, not only until it was made.
TEST_F(LoopbackTest, AnAnswerIsHeldUntilItsLastByteIsWritten) {
  // A plain socket lets the test decide when bytes are read; the server can then be caught halfway
  // through its answer.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  const int small = 4096;  // set before connecting, so the window stays small
  ASSERT_EQ(::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(static_cast<uint16_t>(port_));
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server), 0);
  // Content-Length 2 matches the body "{}". "Connection: close" matters for the read loop below,
  // which ends only when the server closes its side.
  const std::string request =
      "POST /ipc/large HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
      "\r\nX-Quirlo-Key: " + shell_->key() +
      "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
      "Connection: close\r\n\r\n{}";
  // MSG_NOSIGNAL turns a connection closed by the server into a failed assertion instead of a
  // SIGPIPE that would kill the test program.
  ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(request.size()));
  std::future<void> sent = sent_.get_future();

  char buffer[1 << 16];
  // Blocks until the first bytes arrive and takes at most 65536 of the more than 33 million to
  // come, which leaves the server with most of the answer still to write.
  ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
  ASSERT_GT(got, 0);
  std::string head(buffer, static_cast<size_t>(got));
  // The answer has begun, and most of it cannot have left the server yet.
  EXPECT_EQ(sent.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  size_t total = static_cast<size_t>(got);
  while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0) total += static_cast<size_t>(got);
  ::close(fd);
  EXPECT_EQ(head.rfind("HTTP/1.1 200", 0), 0u) << head.substr(0, 200);
  // The total includes the response headers, so it must exceed the body's 33,554,434 bytes: 32 <<
  // 20 letters and two quotes.
  EXPECT_GT(total, large_answer().size());
  // The server may let go of the answer slightly after the client has read its end, so this waits
  // where the earlier check only polled.
  EXPECT_EQ(sent.wait_for(std::chrono::seconds(60)), std::future_status::ready);
}

// The browser offers every encoding; a large answer must not wait for a compressor.
TEST_F(LoopbackTest, CommandAnswersGoOutUncompressed) {
  httplib::Headers headers = with_key(shell_->key());
  headers.emplace("Accept-Encoding", "gzip, deflate, br");
  // One letter repeated 200,000 times is large and packs extremely well, so a server that
  // compressed answers at all would have every reason to do it here.
  const std::string big(200'000, 'x');
  auto answer = client_->Post("/ipc/echo", headers, Json{{"text", big}}.dump(), "application/json");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_FALSE(answer->has_header("Content-Encoding"));
  EXPECT_EQ(parse_json(answer->body).value()["args"]["text"], big);
}

// Assets leave as packed at build time: brotli bytes as stored, or unpacked for a client without
// brotli, never compressed again; files named by their content may be kept for good.
TEST_F(LoopbackTest, AssetsGoOutAsPackedWithTheirCaching) {
  const auto& entries = embedded_asset_entries();
  auto script = std::find_if(entries.begin(), entries.end(), [](const EmbeddedAssetEntry& e) {
    return e.key.starts_with("/assets/") && e.key.ends_with(".js");
  });
  if (script == entries.end()) GTEST_SKIP() << "a build without the interface";
  const std::string key(script->key);
  const std::string packed(reinterpret_cast<const char*>(script->brotli), script->brotli_size);
  const std::string unpacked = embedded_asset_get(key).value().bytes;
  // Without this the client could unpack brotli itself, and the comparison with the stored bytes
  // would no longer show what was sent.
  client_->set_decompress(false);
  // One Accept-Encoding value with the body and Content-Encoding expected for it. The body points
  // at one of the two strings above, which outlive the cases; an empty encoding means that the
  // header is missing, as get_header_value then returns an empty string.
  struct Case {
    std::string accept;
    const std::string* body;
    std::string encoding;
  };
  // "br;q=0" names brotli only to refuse it, so looking for "br" in the header is not enough: the
  // quality value has to be read too.
  const Case cases[] = {{"gzip, deflate, br", &packed, "br"},
                        {"br;q=1.0, gzip", &packed, "br"},
                        {"gzip, deflate", &unpacked, ""},
                        {"br;q=0, gzip", &unpacked, ""},
                        {"", &unpacked, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.accept);
    httplib::Headers headers;
    if (!c.accept.empty()) headers.emplace("Accept-Encoding", c.accept);
    auto res = client_->Get(key, headers);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Encoding"), c.encoding);
    // Compared inside EXPECT_TRUE so that a mismatch prints the size and not a whole script.
    EXPECT_TRUE(res->body == *c.body) << res->body.size() << " bytes";
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
    // 31536000 seconds are 365 days of 86400 seconds.
    EXPECT_EQ(res->get_header_value("Cache-Control"), "public, max-age=31536000, immutable");
    EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff");
  }
  // The start page, also where it stands in for a missing file, is never kept.
  for (const char* path : {"/", "/assets/missing-0000.js"}) {
    auto page = client_->Get(path, {{"Accept-Encoding", "br"}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->get_header_value("Cache-Control"), "no-store") << path;
  }
}

// The server's end of a kept-alive connection sends small answers at once.
TEST_F(LoopbackTest, AcceptedConnectionsSendWithoutDelay) {
  // The connection must stay open after the answer, or the scan below would find no accepted
  // socket to look at.
  client_->set_keep_alive(true);
  ASSERT_EQ(client_->Post("/ipc/echo", with_key(shell_->key()), "{}", "application/json")->status,
            200);
  int accepted = 0;
  // The server lives in this process, so its sockets are among the test's own descriptors. Those
  // it accepted have the server's port as their local port; the client's end has it as the peer's
  // port and is passed over.
  for (int fd = 0; fd < 4096; ++fd) {
    sockaddr_in local{};
    sockaddr_in peer{};
    socklen_t size = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0 ||
        local.sin_family != AF_INET || ntohs(local.sin_port) != port_)
      continue;
    // getsockname wrote the address length into this variable, so it is set again before the next
    // call.
    size = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0) continue;  // listening
    int on = 0;
    socklen_t length = sizeof on;
    ASSERT_EQ(::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &length), 0);
    EXPECT_NE(on, 0);
    ++accepted;
  }
  // Keeps the test from passing when the scan matched no connection and so checked nothing.
  EXPECT_GE(accepted, 1);
}

TEST_F(LoopbackTest, ForeignCallersAreRefused) {
  const std::string key = shell_->key();
  // Changes only the first digit, so the key keeps its length and is sure to differ: a leading "0"
  // becomes "1", anything else becomes "0".
  const std::string other_key = (key[0] == '0' ? "1" : "0") + key.substr(1);
  struct Case {
    httplib::Headers headers;
  };
  // In order: no key, a wrong key, then the right key with a foreign Host, with "localhost" and
  // with a foreign Origin. The port is correct in both Host values, so the name alone causes the
  // refusal.
  const Case cases[] = {
      {{}},
      {{{"X-Quirlo-Key", other_key}}},
      {{{"X-Quirlo-Key", key}, {"Host", "evil.example:" + std::to_string(port_)}}},
      {{{"X-Quirlo-Key", key}, {"Host", "localhost:" + std::to_string(port_)}}},
      {{{"X-Quirlo-Key", key}, {"Origin", "http://evil.example"}}},
  };
  for (const Case& c : cases) {
    auto res = client_->Post("/ipc/echo", c.headers, "{}", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403);
  }
  EXPECT_EQ(client_->Get("/events?key=wrong")->status, 403);
  EXPECT_EQ(client_->Get("/", {{"Host", "evil.example"}})->status, 403);
}

TEST_F(LoopbackTest, PagesCarryANonceAndOnlyKeyedPagesTheBootstrap) {
  auto plain = client_->Get("/");
  ASSERT_TRUE(plain);
  std::smatch m;
  std::string csp = plain->get_header_value("Content-Security-Policy");
  ASSERT_TRUE(std::regex_search(csp, m, std::regex("'nonce-([0-9a-f]+)'")));
  EXPECT_NE(csp.find("object-src 'none'"), std::string::npos);
  EXPECT_NE(csp.find("base-uri 'none'"), std::string::npos);
  EXPECT_EQ(plain->body.find(shell_->key()), std::string::npos);
  EXPECT_EQ(plain->body.find("X-Quirlo-Key"), std::string::npos);
  // The page's own inline script (the start's reads) runs under the policy in either case.
  EXPECT_NE(plain->body.find("<script nonce=\"" + m[1].str() + "\">"), std::string::npos);
  // The policy lets inline scripts run by their nonce, so a script tag without one would be
  // blocked by the browser.
  EXPECT_EQ(plain->body.find("<script>"), std::string::npos);

  auto keyed = client_->Get("/?key=" + shell_->key());
  std::string keyed_csp = keyed->get_header_value("Content-Security-Policy");
  std::smatch k;
  ASSERT_TRUE(std::regex_search(keyed_csp, k, std::regex("'nonce-([0-9a-f]+)'")));
  EXPECT_NE(k[1].str(), m[1].str());
  size_t bootstrap = keyed->body.find("<script nonce=\"" + k[1].str() + "\">");
  EXPECT_NE(bootstrap, std::string::npos);
  EXPECT_NE(keyed->body.find(shell_->key()), std::string::npos);
  // The global, then the start's reads written into the page, before the page's modules and
  // style sheets: neither waits for a file.
  EXPECT_EQ(keyed->body.find("<script"), bootstrap);
  // Searching from one past the first match finds the second script that carries the same nonce.
  size_t reads = keyed->body.find("<script nonce=\"" + k[1].str() + "\">", bootstrap + 1);
  ASSERT_NE(reads, std::string::npos);
  EXPECT_NE(keyed->body.find("__QUIRLO_START_READS__", reads), std::string::npos);
  EXPECT_LT(reads, keyed->body.find("type=\"module\""));
  EXPECT_LT(reads, keyed->body.find("rel=\"stylesheet\""));
  EXPECT_EQ(keyed->body.find("<script>"), std::string::npos);
}

TEST_F(LoopbackTest, EventsReachTheirListeners) {
  std::promise<void> connected;
  std::promise<std::string> received;
  std::string buffer;
  // The buffer keeps its earlier text, so both searches go on matching with later chunks; the
  // flags prevent a second set_value, which would throw.
  bool connected_once = false;
  bool received_once = false;
  httplib::Client sse("127.0.0.1", port_);
  std::thread reader([&] {
    sse.Get("/events?key=" + shell_->key() + "&label=main", [&](const char* data, size_t n) {
      buffer.append(data, n);
      if (!connected_once && buffer.find(": connected") != std::string::npos) {
        connected_once = true;
        connected.set_value();
      }
      // A chunk may end in the middle of an event, so the frame counts as received only once the
      // blank line that closes it is there.
      size_t at = buffer.find("event: hello");
      if (!received_once && at != std::string::npos &&
          buffer.find("\n\n", at) != std::string::npos) {
        received_once = true;
        received.set_value(buffer.substr(at));
        // Returning false ends the otherwise endless request, which lets the reader thread finish
        // and be joined.
        return false;
      }
      return true;
    });
  });
  // Events are sent only after the stream has greeted its listener; one emitted earlier could find
  // nobody connected.
  connected.get_future().wait();
  // Has the same event name but another label and goes out first. If it leaked to "main", its
  // frame would be the one captured and the comparison below would fail.
  shell_->emit_to("quick", "hello", Json{{"for", "quick"}});
  shell_->emit("hello", Json::array({"/a.md"}));
  std::string frame = received.get_future().get();
  EXPECT_EQ(frame.substr(0, frame.find("\n\n") + 2), "event: hello\ndata: [\"/a.md\"]\n\n");
  reader.join();
}

TEST_F(LoopbackTest, CommandsRunOneAtATimeOnOneThread) {
  std::vector<std::thread> callers;
  callers.reserve(8);
  for (int i = 0; i < 8; ++i) {
    callers.emplace_back([this] {
      // Every caller has its own client and therefore its own connection, so the requests can
      // reach the server side by side.
      httplib::Client c("127.0.0.1", port_);
      EXPECT_EQ(c.Post("/ipc/echo", with_key(shell_->key()), "{}", "application/json")->status,
                200);
    });
  }
  for (auto& t : callers) t.join();
  // Read without the lock: the callers have been joined, and the handler records its thread before
  // it replies.
  EXPECT_EQ(threads_.size(), 1u);
}

TEST(LoopbackDialogTest, ATestScriptsTheAnswersInOrder) {
  testing::TempDir dir;
  // Three lines, the second of them empty: the second dialog is cancelled, and the third answer
  // keeps its space.
  testing::write_text(dir / "answers.txt", "/tmp/first.md\n\n/tmp/third folder\n");
  ::setenv("QUIRLO_TEST_DIALOG_ANSWERS", (dir / "answers.txt").c_str(), 1);
  HttpShell scripted([](auto&&...) {});
  EXPECT_EQ(scripted.run_dialog({}), "/tmp/first.md");
  EXPECT_EQ(scripted.run_dialog({}), std::nullopt);
  EXPECT_EQ(scripted.run_dialog({}), "/tmp/third folder");
  EXPECT_EQ(scripted.run_dialog({}), std::nullopt);
  // Answers added while the program runs are read at the next dialog.
  testing::write_text(dir / "answers.txt", "a\nb\nc\nd\n/tmp/fifth.md\n");
  // Four dialogs have been opened, the cancelled ones included, so this one takes line five and
  // passes over "a" to "d".
  EXPECT_EQ(scripted.run_dialog({}), "/tmp/fifth.md");
  ::unsetenv("QUIRLO_TEST_DIALOG_ANSWERS");
}

}  // namespace
}  // namespace quirlo
