// Link previews: addresses taken apart, head tags read, and real pages served on loopback.
#include "web/url_metadata.h"

#include <gtest/gtest.h>

#include <atomic>

#include "support/command_harness.h"
#include "util/http_client_testing.h"
#include "web/web.h"

namespace quirlo::testing {
namespace {

// Checks link previews at two levels. The address splitter, the entity decoder and the attribute
// reader are called directly on small inputs, while whole previews go through the registered
// fetch_url_metadata command to an HTTP server on loopback. The fixture registers the routes and
// then starts the server, and its fetch helper makes the command call for the tests. Expected
// addresses are built from the server's own url(), so no test depends on a fixed port.
TEST(NormalizeUrl, TakesTheAddressApart) {
  struct Case {
    std::string text;
    UrlParts parts;
    std::string fallback_title;
  };
  const Case cases[] = {
      {"  example.com  ",
       {"https://example.com", "https", "https://example.com", "example.com",
        "https://example.com/", ""},
       "example.com"},
      {"HTTP://user:pw@www.Example.com:8080/docs/my-file_name%20v2.pdf?q=/x#y",
       {"HTTP://user:pw@www.Example.com:8080/docs/my-file_name%20v2.pdf?q=/x#y", "http",
        "http://user:pw@www.Example.com:8080", "Example.com",
        "http://user:pw@www.Example.com:8080/docs/", "my file name v2.pdf"},
       "my file name v2.pdf — Example.com"},
      {"Http://a.com/x/",
       {"https://Http://a.com/x/", "https", "https://Http:", "Http", "https://Http://a.com/x/",
        "x"},
       "x — Http"},
      {"https://www.site.org?q=1",
       {"https://www.site.org?q=1", "https", "https://www.site.org", "site.org",
        "https://www.site.org/", ""},
       "site.org"},
  };
  for (const Case& c : cases) {
    Result<UrlParts> parts = normalize_url(c.text);
    // Stops the test here on a refused address, because the lines below read through the result.
    ASSERT_TRUE(parts.ok()) << c.text;
    EXPECT_EQ(parts->url, c.parts.url) << c.text;
    EXPECT_EQ(parts->scheme, c.parts.scheme) << c.text;
    EXPECT_EQ(parts->origin, c.parts.origin) << c.text;
    EXPECT_EQ(parts->host, c.parts.host) << c.text;
    EXPECT_EQ(parts->base, c.parts.base) << c.text;
    EXPECT_EQ(parts->label, c.parts.label) << c.text;
    UrlMetadata fallback = fallback_metadata(*parts);
    EXPECT_EQ(fallback.title, c.fallback_title) << c.text;
    EXPECT_EQ(fallback.description, c.parts.url) << c.text;
    EXPECT_EQ(fallback.site_name, c.parts.host) << c.text;
    EXPECT_EQ(fallback.favicon, c.parts.origin + "/favicon.ico") << c.text;
  }
}

TEST(DecodeUrlMetaEntities, DecodesAndCollapses) {
  // "&amp;lt;" ends as "<", so text escaped twice is undone completely. References that name no
  // character stay as written: 0xD800 is a surrogate, 1114112 is one past the last code point
  // 0x10FFFF, and "&#65" has no semicolon.
  const std::pair<std::string, std::string> cases[] = {
      {"  A\n   title \t here ", "A title here"},
      {"&amp;lt;b&gt; &quot;q&quot; &#39;s&apos;", "<b> \"q\" 's'"},
      {"&#x41;&#X42;&#67;&#+68;", "ABCD"},
      {"&#zz; &#; &#xD800; &#1114112; &#65", "&#zz; &#; &#xD800; &#1114112; &#65"},
      {"a&nbsp;&mdash;&nbsp;b &ndash; &bull;", "a — b – •"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(decode_url_meta_entities(text), expected);
}

TEST(ParseTagAttributes, ReadsNamesAndValuesAsWritten) {
  using Attributes = std::vector<std::pair<std::string, std::string>>;
  // The tag's own name is skipped and attribute names come back in lower case. An unquoted value
  // may not start with a slash: href=/favicon.png gives an empty href and then a nameless-valued
  // "favicon.png". A value with no name before it, as in "=v", is dropped.
  const std::pair<std::string, Attributes> cases[] = {
      {R"(link REL="shortcut icon" href=/favicon.png)",
       {{"rel", "shortcut icon"}, {"href", ""}, {"favicon.png", ""}}},
      {"meta\tname = 'x' content=\"a 'b' \" disabled/",
       {{"name", "x"}, {"content", "a 'b' "}, {"disabled/", ""}}},
      {"br", {}},
      {"a title=\"unterminated", {{"title", "unterminated"}}},
      {"a =v b=c", {{"b", "c"}}},
  };
  for (const auto& [tag, expected] : cases) EXPECT_EQ(parse_tag_attributes(tag), expected) << tag;
}

TEST(FetchUrlMetadata, EmptyOrHostlessAddressesAreRefused) {
  // The second message quotes the address untrimmed, which is why two spaces follow the colon.
  EXPECT_EQ(fetch_url_metadata("  ").error().text(), "Validation error: URL cannot be empty");
  EXPECT_EQ(fetch_url_metadata(" https:///x ").error().text(),
            "Validation error: Invalid URL:  https:///x ");
}

// Holds rivals for each field. The blank og:title must give way to the next one, the first
// description wins over the twitter one, rel="icon" wins over the earlier touch icon, and the
// og:description in the body is not taken.
const char kArticle[] = R"(<html><head>
<title>
  Plain   title
</title>
<meta name="description" content="First &amp; best">
<meta name="twitter:description" content="second">
<meta property="og:title" content=" &nbsp; ">
<meta property="og:title" content="OG &#x54;itle">
<meta property="og:site_name" content="Site">
<link rel="apple-touch-icon-precomposed" href="touch.png">
<link rel="icon" href="./img/icon.png">
<link rel="icon" href="/second.ico">
</head><body><meta property="og:description" content="late"></body></html>)";

class FetchUrlMetadataTest : public ::testing::Test {
 protected:
  FetchUrlMetadataTest() {
    register_web_commands(harness_.dispatcher());
    // Body and status are captured by value, since the handler runs long after this constructor's
    // arguments are gone.
    auto page = [](const std::string& body, int status = 200) {
      return [body, status](const httplib::Request&, httplib::Response& response) {
        response.status = status;
        response.set_content(body, "text/html");
      };
    };
    httplib::Server& server = server_.server();
    server.Get("/docs/article.html", page(kArticle));
    server.Get("/start", [this](const httplib::Request&, httplib::Response& response) {
      response.set_redirect(server_.url("/docs/article.html"));
    });
    // The icon address names no scheme, so it takes the page's own, http.
    server.Get("/twitter", page("<title>Tag</title><meta name=twitter:title content=Tweet>"
                                "<link rel=apple-touch-icon href='//cdn.example/t.png'>"));
    // The og:title after 170,000 characters must not be taken; the test expects "Short".
    server.Get("/long", page("<title>Short</title>" + std::string(170'000, 'x') +
                             "<meta property=og:title content=Late>"));
    server.Get("/gone_page-here", page("<title>Gone</title>", 404));
    server.Get("/empty", page(""));
    // Counts arrivals, so a test can tell a request that was never sent from one whose answer was
    // ignored.
    server.Get("/admin", [this](const httplib::Request&, httplib::Response& response) {
      ++admin_requests_;
      response.set_content("<title>Rebooted</title>", "text/html");
    });
    server_.start();
  }

  // publicOnly is left out unless asked for, which also exercises the command's default.
  Json fetch(const std::string& url, bool public_only = false) {
    Json args = {{"url", url}};
    if (public_only) args["publicOnly"] = true;
    Answer a = harness_.call("fetch_url_metadata", args);
    EXPECT_TRUE(a.ok) << url << ": " << a.error;
    return a.value;
  }

  // Atomic because the server's threads raise it while the test thread reads it.
  std::atomic<int> admin_requests_{0};
  CommandHarness harness_{[](Dispatcher&, WorkspaceHooks&) {}};
  LoopbackServer server_;  // last: it stops before the members its handlers use
};

TEST_F(FetchUrlMetadataTest, APageGivesItsHeadAndTheAddressItEndedAt) {
  Json answer = fetch(server_.url("/start"));
  Json expected = {{"url", server_.url("/docs/article.html")},
                   {"title", "OG Title"},
                   {"description", "First & best"},
                   {"siteName", "Site"},
                   {"favicon", server_.url("/docs/img/icon.png")}};
  EXPECT_EQ(to_json_text(answer), to_json_text(expected));

  answer = fetch(server_.url("/twitter"));
  EXPECT_EQ(answer["title"], "Tweet");
  EXPECT_EQ(answer["description"], "");
  EXPECT_EQ(answer["siteName"], "127.0.0.1");
  EXPECT_EQ(answer["favicon"], "http://cdn.example/t.png");

  EXPECT_EQ(fetch(server_.url("/long"))["title"], "Short");
}

TEST_F(FetchUrlMetadataTest, AnUnreadablePageGivesTheAddressAlone) {
  // An error status, an empty body and a failed connection must all give the same kind of answer.
  for (const std::string& url : {server_.url("/gone_page-here"), server_.url("/empty"),
                                 unreachable_url("/gone_page-here")}) {
    Json answer = fetch(url);
    std::string origin = url.substr(0, url.find('/', 7));
    bool named = url.ends_with("here");
    Json expected = {{"url", url},
                     {"title", named ? "gone page here — 127.0.0.1" : "empty — 127.0.0.1"},
                     {"description", url},
                     {"siteName", "127.0.0.1"},
                     {"favicon", origin + "/favicon.ico"}};
    EXPECT_EQ(to_json_text(answer), to_json_text(expected)) << url;
  }
}

// A bookmark on a page the user opens (imported or synced) is previewed from public addresses
// only; the same loopback address the user types is read.
TEST_F(FetchUrlMetadataTest, APreviewThePageAsksForByItselfNeverReachesInward) {
  const std::string url = server_.url("/admin?action=reboot");
  Json answer = fetch(url, /*public_only=*/true);
  EXPECT_EQ(admin_requests_, 0);
  EXPECT_EQ(answer["title"], "admin — 127.0.0.1");
  // The redirecting address is itself on loopback, so it is refused at the first step and its own
  // path names the preview.
  EXPECT_EQ(fetch(server_.url("/start"), true)["title"], "start — 127.0.0.1");

  EXPECT_EQ(fetch(url)["title"], "Rebooted");
  // Exactly one arrival: the user's own fetch, and nothing from the two before it.
  EXPECT_EQ(admin_requests_, 1);
}

}  // namespace
}  // namespace quirlo::testing
