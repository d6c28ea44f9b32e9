// Fetching pages for the clipper from a loopback server that answers in many encodings.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <mutex>

#include "support/command_harness.h"
#include "util/http_client_testing.h"
#include "util/web_encoding.h"
#include "web/web.h"

namespace quirlo::testing {
namespace {

// Checks the `fetch_web_page` command end to end, then the address and encoding helpers by direct
// calls. Each row of the page table pairs the bytes a loopback route sends with the text or error
// expected back. The fixture turns the rows into routes, starts the server and sends requests
// through the command harness, so dispatch, download and decoding all run. Handlers store the last
// request's headers under a mutex for the header test to read. The address tests use made-up
// socket addresses and two local servers told apart by port, and the encoding tests compare tables
// of labels and bytes.
struct Served {
  std::string path;
  std::string content_type;  // "-" sends no Content-Type
  std::string body;
  std::string html;  // what the page should receive, or "!" + the error
};

const std::string kGbkChinese = "\xD6\xD0\xCE\xC4";  // 中文
// With 4100 spaces in front, the meta tag lies too far into the body to be honoured: the page
// expects two U+FFFD where the same tag at the start gives "Пр".
const std::string kPastSniffing(4100, ' ');

// The routes hold references to these rows, so the table must outlive every server. The UTF-16
// body needs its explicit length of 6 because it contains a zero byte, and its literal is split so
// that "A" is not read as another hex digit of \xFE. Its byte order mark wins over the header's
// gbk: FF FE, 41 00, 2D 4E gives "A中". Where no usable encoding is declared, D6 D0 is read as
// UTF-8, in which neither byte completes a character, hence two U+FFFD.
const Served kPages[] = {
    {"/gbk-caps", "text/html; Charset=GBK", kGbkChinese, "中文"},
    {"/quoted", "text/html; charset=\"Shift_JIS\"", "\x93\xFA\x96\x7B", "日本"},
    {"/empty-charset", "text/html; charset=", "<meta charset=gbk>\xD6\xD0",
     "<meta charset=gbk>\uFFFD\uFFFD"},
    {"/meta-1251", "text/html", "<meta charset='windows-1251'>\xCF\xF0",
     "<meta charset='windows-1251'>Пр"},
    {"/meta-late", "text/html", kPastSniffing + "<meta charset='windows-1251'>\xCF\xF0",
     kPastSniffing + "<meta charset='windows-1251'>\uFFFD\uFFFD"},
    {"/http-equiv", "text/html",
     "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">" + kGbkChinese,
     "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">中文"},
    {"/latin1", "text/html; charset=iso-8859-1", "\x93q\x94", "\u201Cq\u201D"},
    {"/utf16-mark", "text/html; charset=gbk",
     std::string("\xFF\xFE"
                 "A\0\x2D\x4E",
                 6),
     "A中"},
    {"/utf8-mark", "text/plain", "\xEF\xBB\xBFok", "ok"},
    {"/space", "-", "<meta charset= gbk>\xD6\xD0", "<meta charset= gbk>\uFFFD\uFFFD"},
    {"/unknown", "application/rss+xml; charset=klingon", "\xD6\xD0", "\uFFFD\uFFFD"},
    {"/svg", "image/svg+xml", "<svg/>", "<svg/>"},
    {"/json", "application/json", "{}", "!Validation error: 这个链接不是网页"},
    {"/png", "image/png", "x", "!Validation error: 这个链接不是网页"},
};

class FetchWebPageTest : public ::testing::Test {
 protected:
  FetchWebPageTest() {
    register_web_commands(harness_.dispatcher());
    httplib::Server& server = server_.server();
    for (const Served& page : kPages) {
      server.Get(page.path,
                 [this, &page](const httplib::Request& request, httplib::Response& response) {
                   remember(request);
                   if (page.content_type == "-") {
                     // Setting the body directly leaves the Content-Type header out, while
                     // set_content would add one.
                     response.body = page.body;
                   } else {
                     response.set_content(page.body, page.content_type);
                   }
                 });
    }
    server.Get("/gone", [](const httplib::Request&, httplib::Response& response) {
      response.status = 404;
      response.set_content("<html>missing</html>", "text/html");
    });
    // The capital M shows that only the scheme may be treated without regard to case; a
    // lower-cased path would miss this route.
    server.Get("/Moved", [this](const httplib::Request&, httplib::Response& response) {
      response.set_redirect(server_.url("/gbk-caps"));
    });
    // 6 MiB is 6,291,456 bytes, so after 6,291,455 letters only the first of the character's three
    // bytes fits.
    server.Get("/huge", [](const httplib::Request&, httplib::Response& response) {
      // A three-byte character straddles the 6 MiB cut.
      response.set_content(std::string(6'291'455, 'a') + "中" + std::string(800'000, 'b'),
                           "text/html");
    });
    server_.start();
  }

  // Runs on a server thread while the test body has its own, hence the lock. Each call overwrites
  // the last, and "/Moved" does not call it, so after that redirect the headers are those of the
  // second request.
  void remember(const httplib::Request& request) {
    std::lock_guard lock(mutex_);
    headers_ = request.headers;
  }

  // Folds both results into one value: the answer itself, or a string of "!" and the error. This
  // matches the notation of the page table, so one comparison covers either case.
  Json fetch(const std::string& url) {
    Answer a = harness_.call("fetch_web_page", {{"url", url}});
    return a.ok ? a.value : Json("!" + a.error);
  }

  CommandHarness harness_{[](Dispatcher&, WorkspaceHooks&) {}};
  std::mutex mutex_;
  httplib::Headers headers_;
  LoopbackServer server_;  // last: it stops before the members its handlers use
};

TEST_F(FetchWebPageTest, DecodesEachPageByItsDeclaredEncoding) {
  for (const Served& page : kPages) {
    Json answer = fetch(server_.url(page.path));
    if (page.html.starts_with("!")) {
      EXPECT_EQ(answer, page.html) << page.path;
    } else {
      // No page in the table redirects, so the address in the answer equals the one asked for.
      EXPECT_EQ(answer, (Json{{"url", server_.url(page.path)}, {"html", page.html}})) << page.path;
    }
  }
}

TEST_F(FetchWebPageTest, SendsTheBrowserHeadersAndFollowsRedirects) {
  std::string asked = "  " + server_.url("/Moved");
  // Position 2 skips the two leading spaces, and the four characters replaced are "http". The
  // request thus needs both trimming and a scheme check that ignores case.
  asked.replace(2, 4, "HTTP");
  EXPECT_EQ(fetch(asked), (Json{{"url", server_.url("/gbk-caps")}, {"html", "中文"}}));
  std::lock_guard lock(mutex_);
  // A header that was not sent reads as "(none)", so the comparison fails with a clear text
  // instead of dereferencing the end iterator.
  auto header = [&](const std::string& name) {
    auto found = headers_.find(name);
    return found == headers_.end() ? std::string("(none)") : found->second;
  };
  EXPECT_EQ(header("Accept"), "text/html,application/xhtml+xml;q=0.9,*/*;q=0.5");
  EXPECT_EQ(header("Accept-Language"), "zh-CN,zh;q=0.9,en;q=0.8");
  EXPECT_EQ(header("User-Agent"), kBrowserUserAgent);
}

TEST_F(FetchWebPageTest, RefusesWhatIsNoPage) {
  // The first three addresses are refused for their form. The 404 does carry HTML, yet its status
  // alone makes it an error.
  const std::pair<std::string, std::string> cases[] = {
      {"ftp://example.com/", "Validation error: 请输入以 http:// 或 https:// 开头的网址"},
      {"example.com", "Validation error: 请输入以 http:// 或 https:// 开头的网址"},
      {"", "Validation error: 请输入以 http:// 或 https:// 开头的网址"},
      {server_.url("/gone"),
       "Validation error: 打不开这个网页：" + server_.url("/gone") + ": status code 404"},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(fetch(url), "!" + expected) << url;
  // No answer, also from a plain server asked for TLS: the address in plain words.
  std::string plain = server_.url("/x");
  for (const std::string& url : {unreachable_url("/x"), "https://" + plain.substr(7)}) {
    EXPECT_EQ(fetch(url),
              "!Validation error: 打不开这个网页：连不上 " + url + "，请检查网址是否正确、能否访问")
        << url;
  }
}

TEST_F(FetchWebPageTest, ALongPageIsCutAtSixMebibytes) {
  std::string html = fetch(server_.url("/huge"))["html"].get<std::string>();
  // The lone first byte of the split character decodes to one U+FFFD, and none of the letters
  // after it may appear.
  EXPECT_EQ(html, std::string(6'291'455, 'a') + "\uFFFD");
}

// Builds the socket address for a numeric IPv4 or IPv6 text, trying IPv4 first. Both pointers view
// the same zeroed storage, and the family is set only after a successful parse, so text that is
// neither keeps family 0.
sockaddr_storage socket_address(const std::string& text, uint16_t port = 80) {
  sockaddr_storage storage{};
  auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
  if (::inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    // Socket addresses hold the port in network byte order.
    v4->sin_port = htons(port);
  } else if (::inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
  }
  return storage;
}

TEST(PageAddressRule, ClassifiesAddresses) {
  using enum AddressKind;
  const std::pair<std::string, AddressKind> cases[] = {
      {"169.254.169.254", link_local}, {"fe80::1", link_local},
      {"febf::1", link_local},         {"::ffff:169.254.1.1", link_local},
      {"127.0.0.2", loopback},         {"::1", loopback},
      {"0.0.0.0", loopback},           {"::", loopback},
      {"::ffff:127.0.0.1", loopback},  {"10.1.2.3", private_net},
      {"172.31.0.1", private_net},     {"192.168.1.1", private_net},
      {"fd00::1", private_net},        {"172.32.0.1", public_net},
      {"93.184.216.34", public_net},   {"2001:db8::1", public_net},
      {"169.255.0.1", public_net},
  };
  for (const auto& [text, kind] : cases) {
    sockaddr_storage address = socket_address(text);
    EXPECT_EQ(classify_address(reinterpret_cast<const sockaddr&>(address)), kind) << text;
  }
}

// The fixture's ports stand in for address classes, so no request leaves the machine.
TEST(PageAddressRule, RefusesLinkLocalAndRedirectsInward) {
  LoopbackServer inside;
  inside.server().Get("/page", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("inside", "text/html");
  });
  inside.start();
  LoopbackServer outside;
  outside.server().Get("/in", [&](const httplib::Request&, httplib::Response& response) {
    response.set_redirect(inside.url("/page"));
  });
  outside.server().Get("/page", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("outside", "text/html");
  });
  inside.server().Get("/out", [&](const httplib::Request&, httplib::Response& response) {
    response.set_redirect(outside.url("/page"));
  });
  outside.start();
  auto port_of = [](const std::string& url) {
    return static_cast<uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
  };
  uint16_t outside_port = port_of(outside.url(""));
  auto fetch_with = [&](const std::string& url, AddressKind inside_kind) {
    BrowserFetch fetch{std::chrono::seconds(5), std::chrono::seconds(5), 5, 1000, {}};
    // Both servers share the loopback address, so only the port can tell them apart. The outside
    // server counts as public, and anything else gets the kind the caller chose.
    fetch.address_rule = [=](const sockaddr& address) {
      uint16_t port = ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
      return port == outside_port ? AddressKind::public_net : inside_kind;
    };
    HttpOutcome outcome = browser_get(url, fetch);
    // Every failed outcome becomes "refused", whatever its cause.
    return outcome.ok() ? outcome.response().body : "refused";
  };
  EXPECT_EQ(fetch_with(inside.url("/page"), AddressKind::link_local), "refused");
  // A private address asked for directly is allowed, so the refusal in the next line comes from
  // the redirect leading from public to private.
  EXPECT_EQ(fetch_with(inside.url("/page"), AddressKind::private_net), "inside");
  EXPECT_EQ(fetch_with(outside.url("/in"), AddressKind::private_net), "refused");
  EXPECT_EQ(fetch_with(outside.url("/in"), AddressKind::loopback), "refused");
  // The opposite direction, from loopback out to a public address, stays allowed.
  EXPECT_EQ(fetch_with(inside.url("/out"), AddressKind::loopback), "outside");
}

TEST(WebEncoding, LabelsFollowTheStandardsTable) {
  // Labels match without regard to case or surrounding white space, and several share one name. An
  // unknown label gives an empty name, which differs from "replacement", itself a known encoding.
  const std::pair<std::string, std::string> cases[] = {
      {" Latin1\n", "windows-1252"},
      {"ascii", "windows-1252"},
      {"ISO-8859-1", "windows-1252"},
      {"gb2312", "GBK"},
      {"utf-16", "UTF-16LE"},
      {"sjis", "Shift_JIS"},
      {"ks_c_5601-1987", "EUC-KR"},
      {"iso-2022-kr", "replacement"},
      {"utf8", "UTF-8"},
      {"", ""},
      {"utf-7", ""},
      {"x-gbk ", "GBK"},
  };
  for (const auto& [label, name] : cases) EXPECT_EQ(encoding_for_label(label), name) << label;
}

// Expected texts as the standard's indexes give them (Node's TextDecoder agrees except where its
// windows-1252, EUC-KR and Big5 decoders leave the standard).
TEST(WebEncoding, DecodesAsBrowsersDo) {
  struct Case {
    std::string bytes;
    std::string encoding;
    std::string text;
  };
  // In the Shift_JIS row 82 A0, 83 88 and 81 9A are pairs, B1 and A4 are single half-width
  // characters, and the final 81 lacks its second byte and becomes U+FFFD. The UTF-16LE row is a
  // lone surrogate, D800. "replacement" yields one U+FFFD for the whole input, and in the last row
  // the mark FE FF overrides the encoding passed in.
  const Case cases[] = {
      {"\x80\x81\x9F", "windows-1252", "\u20AC\u0081\u0178"},
      {"\x82\xA0\xB1\x83\x88\x81\x9A\xA4\x81", "Shift_JIS", "\u3042\uFF71\u30E8\u2605\uFF64\uFFFD"},
      {"\xB0\xA1\x81\x41", "EUC-KR", "\uAC00\uAC02"},
      {"\xA4\x40\x87\x40", "Big5", "\u4E00\u43F0"},
      {"\xA4\xA2\x8E\xB1", "EUC-JP", "\u3042\uFF71"},
      {"\x1B$B$\"\x1B(B!", "ISO-2022-JP", "\u3042!"},
      {"\xF0\xC4", "KOI8-R", "\u041F\u0434"},
      {"\xD6\xD0\x81\x30\x81\x30", "gb18030", "\u4E2D\u0080"},
      {std::string("\x00\xD8", 2), "UTF-16LE", "\uFFFD"},
      {"\x98", "windows-874", "\u0098"},
      {"\xFF", "x-user-defined", "\uF7FF"},
      {"abc", "replacement", "\uFFFD"},
      {"\xFE\xFF\x4E\x2D", "windows-1252", "\u4E2D"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_web_bytes(c.bytes, c.encoding), c.text) << c.encoding;
  }
}

}  // namespace
}  // namespace quirlo::testing
