/*
 * Exercises the WebDAV store against a fake HTTP client whose answers come from a lambda over the
 * request, so the tests need no network. Each test goes through open_webdav_store, which sends
 * MKCOL requests before any file operation. The first two tests check that opening phase itself;
 * the others use open_with, which answers each MKCOL with 201 and hands the remaining requests to
 * the test. Several lambdas also assert on method, URL, headers or body, so a wrong request fails
 * inside the answer.
 */
#include "sync/webdav_store.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "util/base64.h"
#include "util/http_client_testing.h"

namespace quirlo {
namespace {

using testing::FakeHttpClient;

// Builds an outcome that carries a response, even for error codes. A request that never got a
// usable response is written as an HttpFailure instead, as in the last cases of
// AnswersMapToResultsAndErrors.
HttpOutcome status(long code, std::string body = "") {
  return HttpResponse{.status = code, .headers = {}, .body = std::move(body), .final_url = ""};
}

struct Opened {
  // Borrowed: the client was moved into the store, so this pointer is good only while `store`
  // lives.
  FakeHttpClient* client;
  std::unique_ptr<WebDavStore> store;
};

// A store whose MKCOLs answer 201 and whose later requests answer `answer`.
Opened open_with(FakeHttpClient::Answer answer) {
  // `answer` is captured by value because the client keeps the lambda after this function has
  // returned.
  auto client = std::make_unique<FakeHttpClient>(
      [answer](const HttpRequest& r) { return r.method == "MKCOL" ? status(201) : answer(r); });
  // Taken before the move, which leaves `client` null.
  FakeHttpClient* raw = client.get();
  auto store = open_webdav_store("https://dav.example/remote.php", "u", "p", std::move(client));
  EXPECT_TRUE(store.ok());
  return {raw, std::move(store).value()};
}

TEST(WebDavStore, OpensTheCollectionsUnderTheTrimmedAddress) {
  // 405 is the reply to MKCOL for a collection that already exists, so opening must succeed, and
  // with just two requests: no parent folder is tried.
  auto client = std::make_unique<FakeHttpClient>([](const HttpRequest&) { return status(405); });
  FakeHttpClient* raw = client.get();
  auto store =
      open_webdav_store("  https://dav.example/files ", "me:x", "pässword", std::move(client));
  ASSERT_TRUE(store.ok());
  EXPECT_EQ((*store)->root(), "https://dav.example/files/QuirloSync/");
  auto requests = raw->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].method, "MKCOL");
  EXPECT_EQ(requests[1].url, "https://dav.example/files/QuirloSync/pages/");
  // The colon in the user name and the non-ASCII password go into the Base64 text unchanged.
  EXPECT_EQ(find_header(requests[0].headers, "authorization"),
            "Basic " + encode_base64("me:x:pässword"));

  // A foreign scheme, a missing scheme and an empty address are all refused before a request is
  // sent.
  for (const char* bad : {"ftp://x/", "dav.example", ""}) {
    bool sent = false;
    auto never = std::make_unique<FakeHttpClient>([&](const HttpRequest&) {
      sent = true;
      return status(201);
    });
    auto refused = open_webdav_store(bad, "u", "p", std::move(never));
    EXPECT_EQ(refused.error().message(), "WebDAV 地址需要以 https:// 开头");
    EXPECT_FALSE(sent);
  }
  auto missing = open_webdav_store(
      "http://dav.example", "u", "p",
      std::make_unique<FakeHttpClient>([](const HttpRequest&) { return status(404); }));
  EXPECT_EQ(missing.error().message(),
            "无法在 WebDAV 上创建文件夹“/”：WebDAV 上没有这个地址（404），请检查 WebDAV 地址");
}

// Missing levels are made from the top down; the level a server refuses is named, and one that
// stays in conflict once its parent exists does not send the climb round again.
TEST(WebDavStore, MissingLevelsAreMadeAndARefusedOneNamed) {
  struct Case {
    std::map<std::string, long> answers;  // by path; others answer 409 until their parent exists
    const char* error;                    // nullptr: success
    // The paths answered with 201, in the order of creation.
    std::vector<std::string> made;
  };
  // The address is /a/b throughout. In the first case only "/" exists, so four folders are made.
  // In the third, "/a/" is made, but "/a/b/" still answers 409 with its parent in place, and
  // opening has to give up there.
  const Case cases[] = {
      {{{"/", 405}}, nullptr, {"/a/", "/a/b/", "/a/b/QuirloSync/", "/a/b/QuirloSync/pages/"}},
      {{{"/a/", 405}, {"/a/b/", 403}},
       "无法在 WebDAV 上创建文件夹“/a/b/”：WebDAV 用户名或密码不正确（坚果云请使用「应用密码」）",
       {}},
      {{{"/", 405}, {"/a/b/", 409}},
       "无法在 WebDAV 上创建文件夹“/a/b/”：WebDAV 返回错误 409",
       {"/a/"}},
      {{{"/", 405}, {"/a/", 500}},
       "无法在 WebDAV 上创建文件夹“/a/”：WebDAV 服务器出错（500），请稍后重试",
       {}},
  };
  for (const Case& c : cases) {
    std::set<std::string> existing;
    std::vector<std::string> made;
    auto client = std::make_unique<FakeHttpClient>([&](const HttpRequest& r) {
      const std::string path = r.url.substr(std::string("https://dav.example").size());
      if (auto fixed = c.answers.find(path); fixed != c.answers.end()) {
        // A fixed 405 marks a folder that is already there, so its children can be made. It is
        // recorded only when the store asks for it: in the first case "/a/" answers 409 until "/"
        // has been requested.
        if (fixed->second == 405) existing.insert(path);
        return status(fixed->second);
      }
      if (existing.contains(path)) return status(405);
      // The search starts before the trailing slash: "/a/b/" has 5 characters, the search from
      // index 3 finds the slash at 2, and the first 3 characters give "/a/".
      const std::string parent = path.substr(0, path.rfind('/', path.size() - 2) + 1);
      if (!existing.contains(parent)) return status(409);
      existing.insert(path);
      made.push_back(path);
      return status(201);
    });
    auto store = open_webdav_store("https://dav.example/a/b", "u", "p", std::move(client));
    if (c.error == nullptr) {
      EXPECT_TRUE(store.ok()) << store.error().message();
    } else {
      ASSERT_FALSE(store.ok());
      EXPECT_EQ(store.error().message(), c.error);
    }
    // Compared after failures too: folders made before the refusal stay, such as "/a/" in the
    // third case.
    EXPECT_EQ(made, c.made);
  }
}

TEST(WebDavStore, AnswersMapToResultsAndErrors) {
  struct Case {
    const char* op;
    HttpOutcome answer;
    const char* error;  // nullptr: success
  };
  // 404 depends on the operation: get finds no value, remove counts as done and list is empty, but
  // put reports a wrong address. Redirect codes come out as plain errors because they are not
  // followed.
  const Case cases[] = {
      {"get", status(404), nullptr},
      {"remove", status(404), nullptr},
      {"list", status(404), nullptr},
      {"put", status(404), "WebDAV 上没有这个地址（404），请检查 WebDAV 地址"},
      {"put", status(507), "网盘空间不足"},
      {"put", status(500), "WebDAV 服务器出错（500），请稍后重试"},
      {"list", status(401), "WebDAV 用户名或密码不正确（坚果云请使用「应用密码」）"},
      {"get", status(403), "WebDAV 用户名或密码不正确（坚果云请使用「应用密码」）"},
      {"get", status(302), "WebDAV 返回错误 302"},
      {"put", status(301), "WebDAV 返回错误 301"},
      {"remove", status(307), "WebDAV 返回错误 307"},
      {"list", status(207, ""), nullptr},
      {"get", HttpFailure{HttpFailure::Kind::body_unreadable, "body too large"},
       "网络请求失败：与服务器的连接中断，请稍后重试\n详情：body too large"},
      {"put", HttpFailure{HttpFailure::Kind::no_response, "Timeout was reached"},
       "网络请求失败：无法与服务器通信，请检查地址和网络连接\n详情：Timeout was reached"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " " +
                 (c.answer.ok() ? std::to_string(c.answer.response().status) : "failure"));
    // The answer under test reaches only the operation, since open_with deals with the MKCOLs.
    Opened opened = open_with([&](const HttpRequest&) { return c.answer; });
    std::string op = c.op;
    // The operations return different result types, so their errors are gathered here for one
    // common check.
    std::optional<AppError> error;
    if (op == "get") {
      auto r = opened.store->get("pages/a~b.json");
      if (!r.ok())
        error = r.error();
      else
        EXPECT_FALSE(r->has_value());
    } else if (op == "list") {
      auto r = opened.store->list("pages/");
      if (!r.ok())
        error = r.error();
      else
        EXPECT_TRUE(r->empty());
    } else if (op == "put") {
      auto r = opened.store->put("pages/a~b.json", "x");
      if (!r.ok()) error = r.error();
    } else {
      auto r = opened.store->remove("pages/a~b.json");
      if (!r.ok()) error = r.error();
    }
    if (c.error == nullptr) {
      EXPECT_FALSE(error) << error->message();
    } else {
      ASSERT_TRUE(error);
      EXPECT_EQ(error->message(), c.error);
    }
  }
}

// A response that says its resource is missing (its own 404, or its length answered 404 as for a
// name locked but never written) lists nothing.
TEST(WebDavStore, ListsFilesFromAMultistatusAnswer) {
  // The hrefs vary on purpose: upper and lower case, different or no prefixes, line breaks around
  // the path, a full URL with escapes. The collection itself, notes.txt and the response without
  // an href are not listed either. sized.json stays, because its 404 is a length and not a status.
  const std::string answer = R"(<?xml version="1.0"?>
<D:multistatus xmlns:D="DAV:">
<D:response><D:HREF>/dav/QuirloSync/pages/</D:HREF></D:response>
<D:response><D:href>
  /dav/QuirloSync/pages/a.json
</D:href></D:response>
<d:response><lp1:href>https://dav.example/dav/QuirloSync/pages/b%2Dc~%E4%B8%AD.json</lp1:href></d:response>
<d:response><href>/dav/QuirloSync/pages/notes.txt</href></d:response>
<d:response><d:propstat><d:prop><d:resourcetype/></d:prop></d:propstat></d:response>
<D:response><D:href>/dav/QuirloSync/pages/locked.json</D:href><D:propstat><D:prop><D:resourcetype/>
</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat><D:propstat><D:prop><D:getcontentlength/>
</D:prop><D:status>HTTP/1.1 404 Not Found</D:status></D:propstat></D:response>
<D:response><D:href>/dav/QuirloSync/pages/lost.json</D:href><D:status>HTTP/1.1 404 Not Found</D:status>
</D:response>
<D:response><D:href>/dav/QuirloSync/pages/sized.json</D:href><D:propstat><D:prop><D:resourcetype/>
<D:getcontentlength>404</D:getcontentlength></D:prop><D:status>HTTP/1.1 200 OK</D:status>
</D:propstat></D:response>
</D:multistatus>)";
  Opened opened = open_with([&](const HttpRequest& r) {
    EXPECT_EQ(r.method, "PROPFIND");
    EXPECT_EQ(r.url, "https://dav.example/remote.php/QuirloSync/pages/");
    EXPECT_EQ(find_header(r.headers, "Depth"), "1");
    // The length must be asked for: a locked, unwritten name is recognised by the 404 for that
    // property.
    EXPECT_NE(r.body->find("<d:getcontentlength/>"), std::string::npos);
    return status(207, answer);
  });
  EXPECT_EQ(*opened.store->list("pages/"),
            (std::vector<std::string>{"pages/a.json", "pages/b-c~中.json", "pages/sized.json"}));
}

TEST(WebDavStore, KeysAreEscapedAndTheVaultIsCreatedOnlyOnce) {
  int puts = 0;
  Opened opened = open_with([&](const HttpRequest& r) {
    EXPECT_EQ(find_header(r.headers, "If-None-Match"), "*");
    // `If-None-Match: *` lets the server write only if the name is free. The first create gets 201
    // and yields true; the second gets 412, which yields false and not an error.
    return status(++puts == 1 ? 201 : 412);
  });
  EXPECT_TRUE(*opened.store->create("quirlo-sync.json", "{}"));
  EXPECT_FALSE(*opened.store->create("quirlo-sync.json", "{}"));
  Opened escaped = open_with([](const HttpRequest& r) {
    // The space becomes %20, while "~" and the slash between the folders stay as they are.
    EXPECT_EQ(r.url, "https://dav.example/remote.php/QuirloSync/pages/a%20b~c.json");
    return status(200, "bytes");
  });
  // The outer dereference opens the Result, the inner one the optional.
  EXPECT_EQ(**escaped.store->get("pages/a b~c.json"), "bytes");
}

}  // namespace
}  // namespace quirlo
