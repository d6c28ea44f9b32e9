// Web images fetched from a real server on loopback and kept as image assets.
#include <gtest/gtest.h>

#include "support/command_harness.h"
#include "util/base64.h"
#include "util/http_client_testing.h"
#include "web/web.h"

namespace quirlo::testing {
namespace {

namespace fs = std::filesystem;

// Runs the `download_image_asset` command against a loopback server and checks the data address or
// the error that comes back. The fixture registers one route for each kind of answer: good images,
// wrong or vague types, an empty body, sizes around the limit and redirects. Tests call the
// command through the harness and also look into the workspace's assets folder, which must stay
// empty. The image route stores request headers under a mutex for the test to compare.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\x01", 2);

class ImageDownloadTest : public ::testing::Test {
 protected:
  ImageDownloadTest() {
    register_web_commands(harness_.dispatcher());
    // Makes a handler that owns copies of its body, type and status, because the temporaries
    // passed in below are gone before the first request arrives.
    auto answer = [](const std::string& body, const std::string& type, int status = 200) {
      return [body, type, status](const httplib::Request&, httplib::Response& response) {
        response.status = status;
        response.set_content(body, type);
      };
    };
    httplib::Server& server = server_.server();
    server.Get("/a/b.png", [this](const httplib::Request& request, httplib::Response& response) {
      std::lock_guard lock(mutex_);
      accept_ = request.get_header_value("Accept");
      user_agent_ = request.get_header_value("User-Agent");
      // The capitals and the parameter must both disappear: the type in the resulting data address
      // is plain "image/png".
      response.set_content(kPng, "Image/PNG; charset=binary");
    });
    server.Get("/octet", answer(kPng, "application/octet-stream"));
    server.Get("/page", answer("<html></html>", "text/html"));
    // The declared type passes the image check, so the refusal comes only when the empty body is
    // turned into an asset address.
    server.Get("/empty.png", answer("", "image/png"));
    server.Get("/gone.png", answer("<p>gone</p>", "text/html", 404));
    // Exactly the limit of 20,971,520 bytes, which must pass; the next route sends one byte more.
    // The download reads up to limit plus one, so the larger body can be seen to exceed it.
    server.Get("/exact", answer(std::string(size_t{20'971'520}, 'x'), "image/png"));
    server.Get("/over", answer(std::string(size_t{20'971'521}, 'x'), "image/png"));
    server.Get("/moved", [this](const httplib::Request&, httplib::Response& response) {
      response.set_redirect(server_.url("/octet"));
    });
    server.Get("/to-file", [](const httplib::Request&, httplib::Response& response) {
      response.set_redirect("file:///etc/hostname");
    });
    server_.start();
  }

  Answer download(const std::string& url) {
    return harness_.call("download_image_asset", {{"url", url}});
  }
  // A missing assets folder gives an empty list, the same as a folder without files.
  std::vector<std::string> stored_names() {
    std::vector<std::string> names;
    fs::path assets = harness_.workspace().data_dir() / "assets";
    if (!fs::exists(assets)) return names;
    for (const auto& entry : fs::directory_iterator(assets)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  CommandHarness harness_{[](Dispatcher&, WorkspaceHooks&) {}};
  std::mutex mutex_;
  std::string accept_;
  std::string user_agent_;
  LoopbackServer server_;  // last: it stops before the members its handlers use
};

TEST_F(ImageDownloadTest, AnImageIsKeptAsItsDataAddressAlone) {
  // The surrounding spaces must be trimmed, and the query and fragment must not keep the request
  // from reaching the "/a/b.png" route.
  Answer a = download("  " + server_.url("/a/b.png?size=2#top") + " ");
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value, "data:image/png;base64," + encode_base64(kPng));
  // The block keeps the data address; a file under the assets would be a second, unused copy.
  EXPECT_TRUE(stored_names().empty());

  std::lock_guard lock(mutex_);
  EXPECT_EQ(accept_, "image/avif,image/webp,image/apng,image/*,*/*;q=0.8");
  EXPECT_EQ(user_agent_,
            "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
            "Chrome/126.0.0.0 Safari/537.36");
}

TEST_F(ImageDownloadTest, TypeIsSniffedWhenTheServerDoesNotSayImage) {
  // "/octet" declares no image type and "/moved" redirects to it, so in both cases the leading
  // \x89PNG bytes decide the type.
  for (const std::string path : {"/octet", "/moved"}) {
    Answer a = download(server_.url(path));
    ASSERT_TRUE(a.ok) << path << ": " << a.error;
    EXPECT_EQ(a.value, "data:image/png;base64," + encode_base64(kPng)) << path;
  }
}

TEST_F(ImageDownloadTest, RefusalsNameTheFault) {
  struct Case {
    std::string url;
    std::string error;
  };
  const Case cases[] = {
      {"ftp://127.0.0.1/x.png", "Validation error: 只能下载 http / https 图片"},
      {"file:///etc/hostname", "Validation error: 只能下载 http / https 图片"},
      {server_.url("/page"), "Validation error: 链接不是图片"},
      {server_.url("/empty.png"), "Validation error: Empty image base64 payload"},
      {server_.url("/gone.png"),
       "Validation error: 下载图片失败：" + server_.url("/gone.png") + ": status code 404"},
      {server_.url("/over"), "Validation error: 图片超过 20 MB，保留原链接"},
  };
  for (const Case& c : cases) {
    Answer a = download(c.url);
    ASSERT_FALSE(a.ok) << c.url;
    EXPECT_EQ(a.error, c.error) << c.url;
  }
  // The end of these messages depends on how the connection or redirect failed, so only the
  // beginning is compared. It must name the address asked for, not the file address the redirect
  // points to.
  for (const std::string& url : {server_.url("/to-file"), unreachable_url("/x.png")}) {
    Answer a = download(url);
    ASSERT_FALSE(a.ok) << url;
    EXPECT_TRUE(a.error.starts_with("Validation error: 下载图片失败：" + url + ": ")) << a.error;
  }
  EXPECT_TRUE(stored_names().empty());

  // The body at the exact limit is no image by its bytes, but the declared type is taken as it
  // stands.
  Answer exact = download(server_.url("/exact"));
  ASSERT_TRUE(exact.ok) << exact.error;
}

}  // namespace
}  // namespace quirlo::testing
