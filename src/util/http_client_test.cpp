/*
 * Runs the libcurl client against a real httplib server on loopback, so requests and answers cross
 * an actual socket. For each test the fixture builds a fresh server with the same routes, and
 * send() makes a new client with that test's options. Handlers run on the server's threads and
 * leave what they received in shared state, which the test reads back under a lock after the
 * outcome has arrived. The slow route blocks until the test or the fixture's destructor lets it
 * go, since the server cannot be joined while a handler still waits.
 */
#include "util/http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>

#include "util/http_client_testing.h"

namespace quirlo {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackServer;

// Holds an answer back until the test lets it go: the client's time-out decides the outcome,
// however slowly a busy machine runs the server.
class HeldAnswer {
 public:
  // The predicate covers an answer let go before the handler got here. The 60 s bound frees the
  // server thread even if nobody ever lets go.
  void wait() {
    std::unique_lock lock(mutex_);
    released_.wait_for(lock, 60s, [this] { return let_go_; });
  }
  // May be called repeatedly: the time-out test calls it and the fixture's destructor calls it
  // again.
  void let_go() {
    {
      std::lock_guard lock(mutex_);
      let_go_ = true;
    }
    released_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  bool let_go_ = false;
};

// What the server saw of the last request.
struct Seen {
  // Guards the three fields below; `requests` is atomic and can be read without it.
  std::mutex mutex;
  std::string method;
  std::string body;
  httplib::Headers headers;
  std::atomic<int> requests{0};

  // Method, body and headers are overwritten by each request, while the count adds up over the
  // whole test.
  void record(const httplib::Request& request) {
    std::lock_guard lock(mutex);
    method = request.method;
    body = request.body;
    headers = request.headers;
    ++requests;
  }
};

class HttpClientTest : public ::testing::Test {
 protected:
  // Routes must be in place before start(), which returns only once the server is running.
  void SetUp() override {
    auto echo = [this](const httplib::Request& request, httplib::Response& response) {
      seen_.record(request);
      response.set_header("X-Answer", "yes");
      response.set_content("echo " + request.body, "text/plain");
    };
    server_.server().Get("/echo", echo);
    server_.server().Post("/echo", echo);
    server_.server().Get("/fail", [](const httplib::Request&, httplib::Response& response) {
      response.status = 503;
      response.set_header("Retry-After", "5");
      response.set_content(R"({"message":"busy"})", "application/json");
    });
    // 4096 bytes: the limit tests set max_body_bytes below and exactly at this size.
    server_.server().Get("/big", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(std::string(4096, 'x'), "text/plain");
    });
    server_.server().Get("/moved", [this](const httplib::Request&, httplib::Response& response) {
      response.set_redirect(server_.url("/echo"));
    });
    // A redirect that leaves http, for the check that a following client refuses it.
    server_.server().Get("/to-file", [](const httplib::Request&, httplib::Response& response) {
      response.set_redirect("file:///etc/hostname");
    });
    server_.server().Get("/slow", [this](const httplib::Request&, httplib::Response& response) {
      held_.wait();
      response.set_content("late", "text/plain");
    });
    server_.start();
  }

  // A client per call lets one test compare different options against the same server. The outcome
  // is returned by value, so it outlives its client.
  HttpOutcome send(const HttpRequest& request, HttpClientOptions options = {}) {
    return make_curl_http_client(options)->send(request);
  }

  // A test that ends early still lets the held answer go, so the server can stop.
  ~HttpClientTest() override { held_.let_go(); }

  Seen seen_;
  HeldAnswer held_;
  LoopbackServer server_;  // last: it stops before the members its handlers use
};

TEST_F(HttpClientTest, SendsMethodHeadersAndBodyAndReadsTheAnswer) {
  HttpOutcome outcome = send({"POST",
                              server_.url("/echo"),
                              {{"X-One", "1"}, {"Content-Type", "application/json"}},
                              R"({"a":1})"});
  // The message is only evaluated when the assertion fails; on a good outcome failure() would
  // throw, as the variant then holds a response.
  ASSERT_TRUE(outcome.ok()) << outcome.failure().message;
  EXPECT_EQ(outcome.response().status, 200);
  EXPECT_EQ(outcome.response().body, R"(echo {"a":1})");
  EXPECT_EQ(outcome.response().header("x-answer"), "yes");
  EXPECT_EQ(outcome.response().header("X-ANSWER"), "yes");
  EXPECT_EQ(outcome.response().header("X-Missing"), std::nullopt);

  // The handler recorded the request before it answered, so the fields are already set here; the
  // lock orders these reads against the server's thread.
  std::lock_guard lock(seen_.mutex);
  EXPECT_EQ(seen_.method, "POST");
  EXPECT_EQ(seen_.body, R"({"a":1})");
  EXPECT_EQ(seen_.headers.find("X-One")->second, "1");
  EXPECT_EQ(seen_.headers.find("Content-Type")->second, "application/json");
  // With an Expect header the body could wait for an interim answer from the server first.
  EXPECT_EQ(seen_.headers.count("Expect"), 0u);
}

// Left to itself, libcurl labels a POST body as form data; a caller who names no type must not
// have one made up.
TEST_F(HttpClientTest, ABodyWithoutContentTypeGetsNone) {
  ASSERT_TRUE(send({"POST", server_.url("/echo"), {}, "raw"}).ok());
  std::lock_guard lock(seen_.mutex);
  EXPECT_EQ(seen_.body, "raw");
  EXPECT_EQ(seen_.headers.count("Content-Type"), 0u);
}

// A 503 is still an answer: ok() says that a response arrived whole, not that its status means
// success.
TEST_F(HttpClientTest, ErrorStatusesComeWithHeadersAndBody) {
  HttpOutcome outcome = send({"GET", server_.url("/fail"), {}, std::nullopt});
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome.response().status, 503);
  EXPECT_EQ(outcome.response().header("retry-after"), "5");
  EXPECT_EQ(outcome.response().body, R"({"message":"busy"})");
}

// The first three cases have schemes other than http and https. The last three aim at the test
// server with a line break in a header value, a space in a header name and a request line in the
// method, so a count of zero shows that none of them got through.
TEST_F(HttpClientTest, RefusesUnsafeRequestsWithoutSending) {
  const HttpRequest cases[] = {
      {"GET", "file:///etc/hostname", {}, std::nullopt},
      {"GET", "ftp://127.0.0.1/x", {}, std::nullopt},
      {"GET", "javascript:alert(1)", {}, std::nullopt},
      {"GET", server_.url("/echo"), {{"X-Bad", "a\r\nX-Injected: 1"}}, std::nullopt},
      {"GET", server_.url("/echo"), {{"Bad Name", "a"}}, std::nullopt},
      {"GET /x HTTP/1.1\r\n", server_.url("/echo"), {}, std::nullopt},
  };
  for (const HttpRequest& request : cases) {
    HttpOutcome outcome = send(request);
    ASSERT_FALSE(outcome.ok()) << request.url;
    EXPECT_EQ(outcome.failure().kind, HttpFailure::Kind::no_response) << request.url;
  }
  EXPECT_EQ(seen_.requests, 0);
}

// The scheme needs both slashes, and leading blanks are not skipped.
TEST(HttpUrl, RecognisesHttpAddresses) {
  const std::pair<const char*, bool> cases[] = {
      {"http://a", true},   {"HTTPS://a/b", true}, {"https:/a", false},
      {"file:///a", false}, {"", false},           {" http://a", false},
  };
  for (auto [url, expected] : cases) EXPECT_EQ(is_http_url(url), expected) << url;
}

TEST_F(HttpClientTest, ABodyOverTheLimitIsUnreadable) {
  HttpClientOptions small;
  small.max_body_bytes = 1000;
  HttpOutcome outcome = send({"GET", server_.url("/big"), {}, std::nullopt}, small);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.failure().kind, HttpFailure::Kind::body_unreadable);

  // The limit is inclusive: a body of exactly 4096 bytes still passes.
  small.max_body_bytes = 4096;
  EXPECT_TRUE(send({"GET", server_.url("/big"), {}, std::nullopt}, small).ok());
}

TEST_F(HttpClientTest, ALongBodyCanBeCutInsteadOfRefused) {
  HttpClientOptions cutting;
  cutting.max_body_bytes = 1000;
  cutting.cut_long_body = true;
  HttpOutcome outcome = send({"GET", server_.url("/big"), {}, std::nullopt}, cutting);
  ASSERT_TRUE(outcome.ok()) << outcome.failure().message;
  EXPECT_EQ(outcome.response().status, 200);
  // Exactly the first 1000 of the 4096 bytes remain, and the outcome counts as a success.
  EXPECT_EQ(outcome.response().body, std::string(1000, 'x'));
}

TEST_F(HttpClientTest, NoServerMeansNoResponse) {
  HttpOutcome outcome = send({"GET", testing::unreachable_url(), {}, std::nullopt});
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.failure().kind, HttpFailure::Kind::no_response);
}

// The handler sends nothing until let go, so the 150 ms run out before any part of the answer and
// the kind is no_response, not body_unreadable.
TEST_F(HttpClientTest, TheOverallTimeOutEndsASlowAnswer) {
  HttpClientOptions quick;
  quick.overall_timeout = 150ms;
  HttpOutcome outcome = send({"GET", server_.url("/slow"), {}, std::nullopt}, quick);
  held_.let_go();
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.failure().kind, HttpFailure::Kind::no_response);
}

TEST_F(HttpClientTest, RedirectsAreFollowedOnlyWhenAskedAndOnlyToHttp) {
  // By default the redirect itself is the response, and final_url stays the address asked for.
  HttpOutcome kept = send({"GET", server_.url("/moved"), {}, std::nullopt});
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(kept.response().status, 302);

  HttpClientOptions following;
  following.follow_redirects = true;
  HttpOutcome followed = send({"GET", server_.url("/moved"), {}, std::nullopt}, following);
  ASSERT_TRUE(followed.ok());
  EXPECT_EQ(followed.response().status, 200);
  EXPECT_EQ(followed.response().header("X-Answer"), "yes");
  EXPECT_EQ(followed.response().final_url, server_.url("/echo"));
  EXPECT_EQ(kept.response().final_url, server_.url("/moved"));

  // With no redirects allowed, the first one is a failure; the 302 is not handed back as it is
  // when following is off.
  following.max_redirects = 0;
  EXPECT_FALSE(send({"GET", server_.url("/moved"), {}, std::nullopt}, following).ok());
  following.max_redirects = 10;

  // The limit is back at 10, so only the file address can make this fail.
  EXPECT_FALSE(send({"GET", server_.url("/to-file"), {}, std::nullopt}, following).ok());
}

}  // namespace
}  // namespace quirlo
