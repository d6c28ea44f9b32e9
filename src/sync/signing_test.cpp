/*
 * Checks how a sync request is signed, from the escaping of one query component up to a request
 * verified by a loopback server. The plain tests build on each other: escaped parts make the
 * canonical target, the target is one line of the canonical text, and the HMAC of that text
 * becomes the signature header. The SignedSendTest cases then drive the send path, where a reply
 * can move the clock offset and cause one retry. That offset outlives the call that set it, so the
 * fixture brings it back to the local clock around each test.
 */
#include "sync/signing.h"

#include <gtest/gtest.h>

#include <regex>

#include "sync/digest.h"
#include "util/http_client_testing.h"

namespace quirlo {
namespace {

using testing::FakeHttpClient;

// The digest line stays in the canonical text even when there is no body to hash.
constexpr const char* kEmptyBodyDigest =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

TEST(Signing, EscapesQueryComponents) {
  // Letters, digits and -._~ pass through, and other bytes become % with two uppercase hex digits:
  // é is two bytes in UTF-8 and gives %C3%A9. A lone % turns into %25, so escaping twice gives a
  // different text than escaping once.
  const std::pair<const char*, const char*> cases[] = {
      {"aZ09-._~", "aZ09-._~"}, {"a b", "a%20b"}, {"a/b", "a%2Fb"}, {"+", "%2B"},
      {"é", "%C3%A9"},          {"%", "%25"},     {"", ""},         {"\x01\xff", "%01%FF"},
  };
  for (auto [text, expected] : cases) EXPECT_EQ(query_escape(text), expected) << text;
}

// A prefix before /api/v1/ is dropped, so a server mounted under /prefix or /root computes the
// same target; without /api/v1/ the whole path stays. Valid escapes are decoded and written again,
// which turns %2f into %2F, while a broken %zz counts as plain text and gives %25zz. A decoded
// byte that is not UTF-8 becomes the replacement character, %EF%BF%BD. Text without a scheme and
// host comes back unchanged.
TEST(Signing, CanonicalTargets) {
  // The query is cut at &, empty pieces are dropped, and each piece is split at its first =, so
  // k=a=b has the value a=b and x alone becomes x=. Pairs are sorted by name and then value:
  // b=2&a=1&&a=0 gives a=0&a=1&b=2. A + stands for itself, not for a space, and becomes %2B.
  const std::pair<const char*, const char*> cases[] = {
      {"https://h.example/prefix/api/v1/files/x", "/api/v1/files/x"},
      {"https://h/root/api/v1/files/pages/ab12~3f9c.json", "/api/v1/files/pages/ab12~3f9c.json"},
      {"https://h/api/v1/inbox?b=2&a=1&&a=0", "/api/v1/inbox?a=0&a=1&b=2"},
      {"https://h/api/v1/inbox?x", "/api/v1/inbox?x="},
      {"https://h/api/v1/inbox?", "/api/v1/inbox"},
      {"https://h/api/v1/inbox?&&", "/api/v1/inbox"},
      {"https://h/api/v1/q?v=%2f", "/api/v1/q?v=%2F"},
      {"https://h/api/v1/q?v=%2F", "/api/v1/q?v=%2F"},
      {"https://h/api/v1/q?v=a+b", "/api/v1/q?v=a%2Bb"},
      {"https://h/api/v1/q?b=1&a=2&a=1&=z", "/api/v1/q?=z&a=1&a=2&b=1"},
      {"https://h/api/v1/q?k=a=b", "/api/v1/q?k=a%3Db"},
      {"https://h/api/v1/x#frag?y=1", "/api/v1/x"},
      {"  https://h/api/v1/x  ", "/api/v1/x"},
      {"https://h", "/"},
      {"https://h?x=1", "/"},
      {"https://h/a%20b/c%2fd", "/a%20b/c%2Fd"},
      {"https://h/d/é", "/d/%C3%A9"},
      {"https://h/a%zz%4", "/a%25zz%254"},
      {"https://h/%ff", "/%EF%BF%BD"},
      {"https://h//x/", "//x/"},
      {"/plain/p?q=1", "/plain/p?q=1"},
      {"relative path?x", "/relative path?x"},
      {"", "/"},
  };
  for (auto [url, expected] : cases) EXPECT_EQ(canonical_target(url), expected) << url;
}

TEST(Signing, CanonicalTextHasFiveLines) {
  // The method is uppercased, the query sorted, and the body enters only as its digest. No newline
  // follows the last line.
  EXPECT_EQ(canonical_text("get", "https://h/api/v1/inbox?b=2&a=1", 1800000000, "n0", ""),
            std::string("GET\n/api/v1/inbox?a=1&b=2\n1800000000\nn0\n") + kEmptyBodyDigest);
  // A negative timestamp is written as it is, since the text does not judge whether a time is
  // plausible.
  EXPECT_EQ(canonical_text("Put", "https://h/root/api/v1/files/p.json", -5, "n1", "abc"),
            "PUT\n/api/v1/files/p.json\n-5\nn1\n"
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Signing, SignedRequestKeepsMethodAndUrlAndOrdersItsHeaders) {
  // The lowercase method and the unsorted query are deliberate input: the canonical form goes into
  // the signature only, and the request is sent as the caller wrote it.
  SignedRequest request{"get", "https://h/x/api/v1/inbox?b=2&a=1", "Bearer t", "application/json",
                        R"({"a":1})"};
  HttpRequest signed_request = build_signed_request(request, 1800000000, "0123abcd");
  EXPECT_EQ(signed_request.method, "get");
  EXPECT_EQ(signed_request.url, "https://h/x/api/v1/inbox?b=2&a=1");
  EXPECT_EQ(signed_request.body, R"({"a":1})");
  // An ASSERT, because the lines below index all five headers.
  ASSERT_EQ(signed_request.headers.size(), 5u);
  // The order is part of what is tested: other tests read the signature as headers[2].
  const char* names[] = {"X-Zo-Ts", "X-Zo-Nonce", "X-Zo-Sig", "Authorization", "Content-Type"};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(signed_request.headers[i].name, names[i]);
  EXPECT_EQ(signed_request.headers[0].value, "1800000000");
  EXPECT_EQ(signed_request.headers[1].value, "0123abcd");
  EXPECT_EQ(signed_request.headers[3].value, "Bearer t");
  EXPECT_EQ(signed_request.headers[4].value, "application/json");
  // Pinned: a server verifies with the same key, so the signature must never drift.
  EXPECT_EQ(signed_request.headers[2].value,
            "v1=c7f54dee63fd965b18423d596ce4d9b5b6783f78d84d360d1734298bf7214a8a");

  // Without authorization and content type only the three signing headers remain, and an absent
  // body stays absent instead of becoming an empty one.
  HttpRequest bare = build_signed_request({"POST", "https://h/api/v1/p", {}, {}, {}}, 1, "n");
  EXPECT_EQ(bare.headers.size(), 3u);
  EXPECT_FALSE(bare.body.has_value());
  // HMAC-SHA-256 gives 32 bytes, hence 64 hex digits.
  EXPECT_TRUE(std::regex_match(bare.headers[2].value, std::regex("v1=[0-9a-f]{64}")));
}

TEST(Signing, EverySignedPartChangesTheSignature) {
  SignedRequest base{"POST", "https://h/api/v1/p?a=1", {}, {}, "body"};
  auto signature = [](const SignedRequest& request, int64_t timestamp, const std::string& nonce) {
    return build_signed_request(request, timestamp, nonce).headers[2].value;
  };
  // Each variant below differs from this reference in exactly one part, so a changed signature can
  // be put down to that part.
  std::string reference = signature(base, 100, "n");
  SignedRequest other_method = base, other_path = base, other_query = base, other_body = base;
  other_method.method = "PUT";
  other_path.url = "https://h/api/v1/q?a=1";
  other_query.url = "https://h/api/v1/p?a=2";
  other_body.body = "Body";
  EXPECT_NE(signature(other_method, 100, "n"), reference);
  EXPECT_NE(signature(other_path, 100, "n"), reference);
  EXPECT_NE(signature(other_query, 100, "n"), reference);
  EXPECT_NE(signature(other_body, 100, "n"), reference);
  EXPECT_NE(signature(base, 101, "n"), reference);
  EXPECT_NE(signature(base, 100, "m"), reference);
  // What lies outside the canonical text does not count.
  SignedRequest other_host = base;
  // Host, prefix and fragment all differ here, yet both URLs reduce to /api/v1/p?a=1.
  other_host.url = "https://other/prefix/api/v1/p?a=1#x";
  EXPECT_EQ(signature(other_host, 100, "n"), reference);
}

TEST(Signing, AConfiguredKeyReplacesTheBuiltInOne) {
  SignedRequest request{"POST", "https://h/api/v1/p", {}, {}, "body"};
  // The inputs are the same at each call, so only the environment variable can change the result.
  // This also requires the key to be looked up for each request, not kept from the first one.
  auto signature = [&] { return build_signed_request(request, 100, "n").headers[2].value; };
  const std::string built_in = signature();
  setenv("QUIRLO_SYNC_SIGNING_KEY", "a key of our own", 1);
  const std::string configured = signature();
  setenv("QUIRLO_SYNC_SIGNING_KEY", "", 1);  // empty counts as unset
  const std::string empty = signature();
  // Removed again so that later tests in this process sign with the built-in key, which the pinned
  // signature depends on.
  unsetenv("QUIRLO_SYNC_SIGNING_KEY");
  EXPECT_NE(configured, built_in);
  // The header is v1= followed by the lowercase hex HMAC of the canonical text, keyed with the
  // variable's text as it stands.
  EXPECT_EQ(configured, "v1=" + hex_lower(hmac_sha256("a key of our own",
                                                      canonical_text("POST", "https://h/api/v1/p",
                                                                     100, "n", "body"))));
  EXPECT_EQ(empty, built_in);
}

TEST(Signing, ServerClockOffsets) {
  // An offset is server time minus local time: 1800000000 - 1799999000 = 1000, and a server that
  // is behind gives a negative one.
  const int64_t now = 1799999000;
  // Outer whitespace and a leading plus are accepted, but anything else around or inside the
  // digits rejects the value. 1700000000 is itself refused and 1700000001 is the first time
  // accepted. The largest int64_t still parses; one more overflows and gives nothing.
  const std::pair<const char*, std::optional<int64_t>> cases[] = {
      {"1800000000", 1000},
      {" 1800000000\t", 1000},
      {"+1800000000", 1000},
      {"1799990000", -9000},
      {"1700000001", 1700000001 - now},
      {"1700000000", std::nullopt},
      {"1600000000", std::nullopt},
      {"-1800000000", std::nullopt},
      {"abc", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"18e8", std::nullopt},
      {"1800000000x", std::nullopt},
      {"1 800000000", std::nullopt},
      {"9223372036854775807", 9223372036854775807 - now},
      {"9223372036854775808", std::nullopt},
  };
  for (auto [text, expected] : cases) EXPECT_EQ(server_clock_offset(text, now), expected) << text;
}

class SignedSendTest : public ::testing::Test {
 protected:
  // Each test starts from the local clock.
  void SetUp() override { apply_server_clock(std::to_string(unix_now_secs())); }
  // Passing the local time as if a server had sent it brings the offset back to about 0, so a test
  // that moved the clock does not shift the timestamps of the next one.
  void TearDown() override { apply_server_clock(std::to_string(unix_now_secs())); }

  static HttpResponse reply(long status, HttpHeaders headers = {}) {
    return HttpResponse{status, std::move(headers), ""};
  }
};

TEST_F(SignedSendTest, OnlyA401WithClockSkewOneIsSentAgain) {
  struct Case {
    long status;
    std::optional<std::string> skew;
    size_t expected_requests;
  };
  // A retry needs both status 401 and a skew header that is 1 after trimming, so " 1 " counts
  // while "true" does not.
  const Case cases[] = {
      {401, "1", 2},          {401, " 1 ", 2}, {401, "true", 1}, {401, "0", 1},
      {401, std::nullopt, 1}, {500, "1", 1},   {200, "1", 1},
  };
  for (const Case& test : cases) {
    // Every attempt gets the same reply, so the final status equals the case's status whether or
    // not there was a retry.
    FakeHttpClient client([&](const HttpRequest&) -> HttpOutcome {
      HttpHeaders headers;
      if (test.skew) headers.push_back({"X-Zo-Clock-Skew", *test.skew});
      return reply(test.status, headers);
    });
    HttpOutcome outcome = send_signed_request(client, {"GET", "https://h/api/v1/x", {}, {}, {}});
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(outcome.response().status, test.status);
    std::vector<HttpRequest> sent = client.requests();
    ASSERT_EQ(sent.size(), test.expected_requests) << test.status << " " << test.skew.value_or("-");
    if (sent.size() == 2) {
      // The second attempt is signed afresh with its own nonce; a server that refuses a nonce it
      // has seen would turn down a plain resend.
      EXPECT_NE(find_header(sent[0].headers, "X-Zo-Nonce"),
                find_header(sent[1].headers, "X-Zo-Nonce"));
    }
  }
}

TEST_F(SignedSendTest, ASecond401IsReturnedWithoutAThirdAttempt) {
  // The lowercase name also shows that reply headers are found whatever their case.
  FakeHttpClient client([](const HttpRequest&) -> HttpOutcome {
    return reply(401, {{"x-zo-clock-skew", "1"}});
  });
  HttpOutcome outcome = send_signed_request(client, {"GET", "https://h/api/v1/x", {}, {}, {}});
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome.response().status, 401);
  // The second reply asks for a correction again, but one retry is the limit, so a server that
  // keeps disagreeing cannot hold the client in a loop.
  EXPECT_EQ(client.requests().size(), 2u);
}

TEST_F(SignedSendTest, ATransportFailureKeepsTheOffsetAndIsNotRetried) {
  int64_t before = clock_offset();
  // Without a reply there is no server time to learn from, so the offset must stay exactly as it
  // was.
  FakeHttpClient client([](const HttpRequest&) -> HttpOutcome {
    return HttpFailure{HttpFailure::Kind::no_response, "refused"};
  });
  HttpOutcome outcome = send_signed_request(client, {"GET", "https://h/api/v1/x", {}, {}, {}});
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(client.requests().size(), 1u);
  EXPECT_EQ(clock_offset(), before);
}

TEST_F(SignedSendTest, AnyReplyMovesTheClockButUnusableValuesDoNot) {
  auto answer_with = [](std::string server_time, long status) {
    // The handler copies both parameters, so it does not depend on the lifetime of the lambda's
    // arguments.
    FakeHttpClient client([=](const HttpRequest&) -> HttpOutcome {
      return reply(status, {{"X-Zo-Server-Ts", server_time}});
    });
    (void)send_signed_request(client, {"GET", "https://h/api/v1/x", {}, {}, {}});
  };
  // A 503 is enough: the server's time is taken from a reply of any tested status, without a retry
  // being asked for.
  answer_with(std::to_string(unix_now_secs() + 1000), 503);
  // The tolerance of 2 covers a second ticking over between the clock readings.
  EXPECT_NEAR(static_cast<double>(clock_offset()), 1000, 2);
  EXPECT_NEAR(static_cast<double>(signing_timestamp()), unix_now_secs() + 1000, 2);
  // One value is too early and the next is no number; both must leave the learned 1000 in place,
  // not reset it to 0.
  answer_with("1600000000", 200);
  answer_with("abc", 200);
  EXPECT_NEAR(static_cast<double>(clock_offset()), 1000, 2);
}

// A real server that asks for a clock correction once, then checks the signature.
TEST_F(SignedSendTest, RetriesAgainstALoopbackServerWithTheCorrectedClock) {
  // Far outside the 60 seconds the handler allows, so the first attempt is bound to be refused.
  const int64_t server_ahead = 5000;
  std::mutex mutex;
  std::vector<httplib::Headers> seen;
  std::vector<bool> signature_valid;
  testing::LoopbackServer server;
  server.server().Post(
      "/base/api/v1/items", [&](const httplib::Request& request, httplib::Response& response) {
        // The handler runs on the server's thread, while the test body reads the two vectors
        // later.
        std::lock_guard lock(mutex);
        seen.push_back(request.headers);
        int64_t timestamp = std::stoll(request.get_header_value("X-Zo-Ts"));
        // The host is a different one than the client used, which does not matter because only the
        // target is signed.
        SignedRequest expected{"POST", "http://x/base/api/v1/items?z=1&a=2", {}, {}, request.body};
        signature_valid.push_back(
            build_signed_request(expected, timestamp, request.get_header_value("X-Zo-Nonce"))
                .headers[2]
                .value == request.get_header_value("X-Zo-Sig"));
        int64_t server_now = unix_now_secs() + server_ahead;
        response.set_header("x-zo-server-ts", std::to_string(server_now));
        // The first timestamp is about 5000 seconds behind, so it gets 401 and the skew header.
        // The client adds the offset it learned from x-zo-server-ts, the retry is then off by
        // about 0, and the answer is 201.
        bool fresh = std::llabs(timestamp - server_now) < 60;
        if (!fresh) response.set_header("x-zo-clock-skew", "1");
        response.status = fresh ? 201 : 401;
      });
  server.start();

  auto client = make_curl_http_client({});
  HttpOutcome outcome =
      send_signed_request(*client, {"POST", server.url("/base/api/v1/items?z=1&a=2"), "Bearer abc",
                                    "application/json", R"({"k":"v"})"});
  ASSERT_TRUE(outcome.ok()) << outcome.failure().message;
  EXPECT_EQ(outcome.response().status, 201);
  std::lock_guard lock(mutex);
  ASSERT_EQ(seen.size(), 2u);
  // The first attempt was refused for its time alone; its signature was already valid.
  EXPECT_EQ(signature_valid, (std::vector<bool>{true, true}));
  EXPECT_NE(seen[0].find("X-Zo-Nonce")->second, seen[1].find("X-Zo-Nonce")->second);
  EXPECT_EQ(seen[1].find("Authorization")->second, "Bearer abc");
  EXPECT_EQ(seen[1].find("Content-Type")->second, "application/json");
  EXPECT_NEAR(static_cast<double>(clock_offset()), server_ahead, 2);
}

}  // namespace
}  // namespace quirlo
