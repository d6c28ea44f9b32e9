/*
 * Drives the dialogs as a browser page would, over real HTTP requests to a shell serving on its
 * own thread. A test opens a dialog on the main executor and holds a future for its result, then
 * plays the page from the test thread: it polls for the dialog's id, lists folders and posts
 * answers. Exports resolve without an answer and are fetched through the download routes. The
 * cases cover checks by kind, cancelling, the page key and the removal of files after use.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <cstdlib>
#include <future>
#include <thread>

#include "shell/http/http_shell.h"
#include "support/eventually.h"
#include "support/temp_dir.h"
#include "util/json.h"

namespace quirlo {
namespace {

namespace fs = std::filesystem;

// Each test gets its own shell, port and server thread, so dialogs and keys do not carry over
// between tests.
class PageDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("QUIRLO_TEST_DIALOG_ANSWERS");
    shell_ = std::make_unique<HttpShell>(
        [](const std::string& name, Json args, const std::string&,
           const std::function<void(CommandReply)>& done) {
          // The echo command gives the tests something to call that touches no dialog, which shows
          // whether the main executor still answers.
          if (name == "echo") return done(CommandReply::success(args));
          done(CommandReply::failure("Command " + name + " not found"));
        });
    // Port 0 lets the system pick a free one. Binding comes before the thread starts, so the
    // client below is built with the real port.
    port_ = shell_->bind(0).value();
    server_ = std::thread([this] { shell_->serve(); });
    client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
  }
  void TearDown() override {
    // The stop must come first, as the join waits for serve() to return. A test that has already
    // joined the thread itself is covered by the joinable check.
    shell_->stop();
    if (server_.joinable()) server_.join();
  }

  // Opens the dialog on the main executor, as the application does.
  std::future<std::optional<std::string>> open_dialog(DialogRequest request) {
    // The promise is shared with the task because the task outlives this call: run_dialog()
    // returns only when the dialog is answered or cancelled, while the caller needs the future at
    // once to play the page.
    auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
    shell_->run_on_main([this, request, answer] { answer->set_value(shell_->run_dialog(request)); });
    return answer->get_future();
  }

  // The key is a parameter so that a test can send a wrong one; the overload below uses the
  // shell's own.
  httplib::Result post(const std::string& path, const Json& body, const std::string& key) {
    return client_->Post(path, {{"X-Quirlo-Key", key}}, to_json_text(body), "application/json");
  }
  httplib::Result post(const std::string& path, const Json& body) {
    return post(path, body, shell_->key());
  }

  // The id of the one open dialog, once the page can see it.
  std::string open_id() {
    std::string id;
    // The dialog is opened by a task on another thread, so the first requests may find an empty
    // list. Exactly one entry is awaited, which is why tests open one dialog at a time.
    EXPECT_TRUE(testing::eventually([&] {
      auto open = post("/dialog/open", Json::object());
      if (!open || open->status != 200) return false;
      Json list = parse_json(open->body).value();
      if (list.size() != 1) return false;
      id = list[0]["id"].get<std::string>();
      return true;
    }));
    return id;
  }

  std::unique_ptr<HttpShell> shell_;
  int port_ = 0;
  std::thread server_;
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(PageDialogTest, AnOpenChooserLeavesOtherCommandsAnswered) {
  testing::TempDir dir;
  testing::write_text(dir / "notes" / "a.md", "# a");
  testing::write_text(dir / "b.txt", "b");
  testing::write_text(dir / ".hidden", "h");
  DialogRequest request;
  request.kind = DialogRequest::Kind::OpenFile;
  request.start_folder = dir.path().string();
  std::future<std::optional<std::string>> chosen = open_dialog(request);
  const std::string id = open_id();

  // The main executor answers while the chooser is open.
  auto echo = post("/ipc/echo", Json{{"x", 1}});
  ASSERT_TRUE(echo);
  EXPECT_EQ(echo->status, 200);
  EXPECT_EQ(parse_json(echo->body).value(), (Json{{"x", 1}}));

  auto listing = post("/dialog/list", Json{{"id", id}, {"path", dir.path().string()}});
  ASSERT_TRUE(listing);
  ASSERT_EQ(listing->status, 200) << listing->body;
  Json folder = parse_json(listing->body).value();
  // The hidden file written above must be missing from both lists.
  EXPECT_EQ(folder["folders"], Json::array({"notes"}));
  EXPECT_EQ(folder["files"], Json::array({"b.txt"}));
  EXPECT_EQ(folder["parent"], dir.path().parent_path().string());

  // A folder is not a file to open; a file is.
  auto refused = post("/dialog/answer", Json{{"id", id}, {"path", (dir / "notes").string()}});
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 400);
  // A wait of zero only looks: the refused answer must not have completed the dialog, so the next
  // one can still be taken.
  EXPECT_EQ(chosen.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  auto taken = post("/dialog/answer", Json{{"id", id}, {"path", (dir / "b.txt").string()}});
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->status, 200) << taken->body;
  EXPECT_EQ(chosen.get(), (dir / "b.txt").string());

  // Once answered the dialog is gone, and with it the page's view of the disk.
  auto closed = post("/dialog/list", Json{{"id", id}, {"path", dir.path().string()}});
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->status, 400);
}

TEST_F(PageDialogTest, ChoicesAreCheckedForTheirKindAndCancelAnswersNothing) {
  testing::TempDir dir;
  testing::write_text(dir / "file.md", "x");
  struct Case {
    DialogRequest::Kind kind;
    Json refused;
    Json accepted;
  };
  // Each dialog gets a bad answer and then a good one, so every row also shows that a refusal
  // leaves it open. The rows are a file where a folder is wanted, a save into a missing folder,
  // and a relative path followed by null, which cancels.
  const Case cases[] = {
      {DialogRequest::Kind::PickFolder, (dir / "file.md").string(), dir.path().string()},
      {DialogRequest::Kind::SaveFile, (dir / "missing" / "new.md").string(),
       (dir / "new.md").string()},
      {DialogRequest::Kind::OpenFile, "relative/file.md", nullptr},
  };
  for (const Case& c : cases) {
    DialogRequest request;
    request.kind = c.kind;
    // The previous round's dialog was answered before this one opens, so open_id() sees just the
    // new one.
    std::future<std::optional<std::string>> chosen = open_dialog(request);
    const std::string id = open_id();
    auto refused = post("/dialog/answer", Json{{"id", id}, {"path", c.refused}});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400) << c.refused;
    auto accepted = post("/dialog/answer", Json{{"id", id}, {"path", c.accepted}});
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->status, 200) << accepted->body;
    // Stays empty for the null row, since a cancelled dialog yields no path.
    std::optional<std::string> expected;
    if (c.accepted.is_string()) expected = c.accepted.get<std::string>();
    EXPECT_EQ(chosen.get(), expected);
  }
}

TEST_F(PageDialogTest, OnlyTheKeyedPageSeesDialogsAndDownloads) {
  // The bodies name no dialog or file, so the status expected here concerns the key and not the
  // request's content.
  for (const char* path : {"/dialog/open", "/dialog/list", "/dialog/answer", "/download/files"}) {
    auto answer = post(path, Json::object(), std::string(40, '0'));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 403) << path;
  }
  // A download is a plain GET, so its key travels in the query and not in a header.
  auto download = client_->Get("/download?key=wrong&path=/etc/passwd");
  ASSERT_TRUE(download);
  EXPECT_EQ(download->status, 403);
}

TEST_F(PageDialogTest, AnExportIsDownloadedOnceAndNothingElseIs) {
  DialogRequest request;
  request.kind = DialogRequest::Kind::SaveFile;
  request.export_copy = true;
  request.default_name = "../周报 #1.png";
  // No page answers here: an export's save returns its path straight away, so get() does not hang.
  std::optional<std::string> chosen = open_dialog(request).get();
  ASSERT_TRUE(chosen);
  const fs::path written(*chosen);
  // The slash became an underscore, which keeps the file inside its folder; the other characters
  // survive.
  EXPECT_EQ(written.filename(), ".._周报 #1.png");
  // The mask drops special bits such as set-group-ID and compares only the read, write and execute
  // bits, which must be the owner's alone.
  EXPECT_EQ(fs::status(written.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  // The export writes its file and a second image beside it.
  testing::write_text(written, "first");
  testing::write_text(written.parent_path() / "second.png", "second");
  // A file the program did not hand out for an export is never served.
  testing::TempDir other;
  testing::write_text(other / "secret.txt", "secret");
  fs::create_symlink(other / "secret.txt", written.parent_path() / "link.png");

  auto files = post("/download/files", Json{{"path", *chosen}});
  ASSERT_TRUE(files);
  Json list = parse_json(files->body).value();
  // The answered path leads, the second image follows, and the link is left out although it lies
  // in the same folder.
  EXPECT_EQ(list, Json::array({*chosen, (written.parent_path() / "second.png").string()}));
  // One path lies outside the export folders, the other inside but as a link to that outside file;
  // both must look like missing files.
  for (const std::string& path :
       {(other / "secret.txt").string(), (written.parent_path() / "link.png").string()}) {
    auto refused = client_->Get("/download?key=" + shell_->key() + "&path=" +
                                httplib::detail::encode_query_param(path));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 404) << path;
  }

  const std::string url = "/download?key=" + shell_->key() + "&path=";
  auto first = client_->Get(url + httplib::detail::encode_query_param(*chosen));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200);
  EXPECT_EQ(first->body, "first");
  // The client library reads the header's percent-escapes back.
  EXPECT_EQ(first->get_header_value("Content-Disposition"),
            "attachment; filename*=UTF-8''.._周报 #1.png");
  // The file may be removed only after the client has the whole response, so its disappearance is
  // polled for.
  EXPECT_TRUE(testing::eventually([&] { return !fs::exists(written); }));
  auto again = client_->Get(url + httplib::detail::encode_query_param(*chosen));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 404);

  // The downloads folder goes once the server stops (the program ends without destroying it).
  const fs::path downloads = written.parent_path().parent_path();
  // The second image was not downloaded, so the folder still has content and stopping has to
  // remove the whole tree. Joining here makes the later TearDown skip its own join.
  shell_->stop();
  server_.join();
  EXPECT_FALSE(fs::exists(downloads));
}

}  // namespace
}  // namespace quirlo
