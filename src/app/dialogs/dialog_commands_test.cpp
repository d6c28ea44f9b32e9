/*
 * Drives the dialog commands through a real Dispatcher while a scripted shell plays the user. A
 * test first queues the answers its dialogs will give, then call() sends a command with JSON
 * arguments and blocks until the reply arrives. The shell takes one answer for each dialog and
 * records the request, so the tests can check the reply, the panel that was asked for and the
 * files on disk. The final test checks ensure_file_extension directly, without a shell.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <future>
#include <mutex>

#include "app/dialogs/dialogs.h"
#include "shell/main_executor.h"
#include "support/temp_dir.h"

namespace quirlo {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;

// A shell whose dialogs answer from a queue, on a main thread of its own.
class ScriptedShell : public Shell {
 public:
  // Answers are consumed in the order they were queued; std::nullopt plays a user who cancels.
  void answer(std::optional<std::string> path) { answers_.push_back(std::move(path)); }
  // The main loop has ended: tasks are dropped unrun.
  void stop_main() { stopped_ = true; }
  const std::vector<DialogRequest>& requests() const { return requests_; }
  bool dialogs_on_main() const { return dialogs_on_main_; }

  // After stop_main() the task is destroyed on return without being run. That releases the sending
  // end it holds, which is how run_dialog_routine learns that no result will come.
  void run_on_main(std::function<void()> task) override {
    if (!stopped_) main_.post(std::move(task));
  }
  // Each dialog takes one answer, so a test must queue it before the call: front() on an empty
  // deque is undefined behaviour.
  std::optional<std::string> run_dialog(const DialogRequest& request) override {
    // The flag is sticky: one dialog run off the main thread leaves it false for the rest of the
    // test.
    dialogs_on_main_ = dialogs_on_main_ && main_.on_main_thread();
    requests_.push_back(request);
    std::optional<std::string> next = answers_.front();
    answers_.pop_front();
    return next;
  }

  void emit(const std::string&, const Json&) override {}
  void emit_to(const std::string&, const std::string&, const Json&) override {}
  Status create_window(const WindowSpec&) override { return {}; }
  bool window_exists(const std::string&) override { return false; }
  Status show_window(const std::string&) override { return {}; }
  Status hide_window(const std::string&) override { return {}; }
  Status focus_window(const std::string&) override { return {}; }
  Status unminimize_window(const std::string&) override { return {}; }
  Status center_window(const std::string&) override { return {}; }
  Status destroy_window(const std::string&) override { return {}; }
  Result<bool> is_window_visible(const std::string&) override { return false; }
  Result<bool> is_window_focused(const std::string&) override { return false; }
  void set_close_request_handler(std::function<bool(const std::string&)>) override {}
  Status create_tray(TraySpec) override { return AppError::plain(kNoTraySupport); }
  bool tray_exists(const std::string&) override { return false; }
  void remove_tray(const std::string&) override {}
  Status register_global_shortcut(const Accelerator&, std::function<void()>) override { return {}; }
  void unregister_global_shortcuts() override {}
  Status notify(const std::string&, const std::string&) override { return {}; }
  void quit(int) override {}

 private:
  std::deque<std::optional<std::string>> answers_;
  std::vector<DialogRequest> requests_;
  bool dialogs_on_main_ = true;
  bool stopped_ = false;
  // Declared last so that it is destroyed first, while the answers and requests its tasks use
  // still exist.
  MainExecutor main_;
};

// Both outcomes of a command in one shape: on success error is empty, on failure value is null.
struct Reply {
  bool ok;
  Json value;
  std::string error;
};

// Members are destroyed in reverse order, so the dispatcher goes before the shell, as
// register_dialog_commands requires.
class DialogCommandsTest : public ::testing::Test {
 protected:
  DialogCommandsTest() : dispatcher_(states_, pool_) {
    register_dialog_commands(dispatcher_, shell);
  }

  // Turns the asynchronous command into a blocking one. The promise is shared because the success
  // and the failure callback each need it, and either of them fulfils the one future.
  Reply call(const std::string& name, const std::string& args) {
    auto promise = std::make_shared<std::promise<Reply>>();
    auto future = promise->get_future();
    Resolver resolver(
        [promise](Json value) {
          promise->set_value({true, std::move(value), {}});
        },
        [promise](std::string text) {
          promise->set_value({false, nullptr, std::move(text)});
        });
    // EXPECT and not ASSERT, because ASSERT returns without a value and this method has to return
    // a Reply.
    EXPECT_TRUE(
        dispatcher_.invoke(Invocation{name, Json::parse(args), "main", std::move(resolver)}));
    // There is no time limit: the local promise keeps the channel open, so a command that never
    // answers hangs the test here.
    return future.get();
  }

  ScriptedShell shell;
  TempDir dir;

 private:
  StateRegistry states_;
  BlockingPool pool_;
  Dispatcher dispatcher_;
};

// A blank title falls back to the default, and a usable one is passed on with its spaces. The
// path, in contrast, is trimmed before it is looked up.
TEST_F(DialogCommandsTest, PickFolderTitleAndStartFolder) {
  write_text(dir / "notes" / "a.md", "x");
  struct Case {
    std::string args;
    std::string title;
    std::optional<std::string> start;
  };
  const std::string notes = (dir / "notes").string();
  // The path cases walk through set_dialog_start_folder: a folder is taken as typed, even with its
  // trailing slash; "notes/a.md" and "notes/missing/" both fall back to the parent "notes";
  // "notes/missing/deeper" gives nothing, because its parent "notes/missing" does not exist.
  const Case cases[] = {
      {"{}", "选择数据存储文件夹", std::nullopt},
      {R"({"title":null,"defaultPath":null})", "选择数据存储文件夹", std::nullopt},
      {R"({"title":"   "})", "选择数据存储文件夹", std::nullopt},
      {R"({"title":" 选择 "})", " 选择 ", std::nullopt},
      {R"({"defaultPath":")" + notes + R"("})", "选择数据存储文件夹", notes},
      {R"({"defaultPath":"  )" + notes + R"(/  "})", "选择数据存储文件夹", notes + "/"},
      {R"({"defaultPath":")" + notes + R"(/a.md"})", "选择数据存储文件夹", notes},
      {R"({"defaultPath":")" + notes + R"(/missing/"})", "选择数据存储文件夹", notes},
      {R"({"defaultPath":")" + notes + R"(/missing/deeper"})", "选择数据存储文件夹", std::nullopt},
      {R"({"defaultPath":"  "})", "选择数据存储文件夹", std::nullopt},
  };
  // One cancellation for each case, queued up front, so every reply is null and request i belongs
  // to case i.
  for (const Case& c : cases) shell.answer(std::nullopt);
  for (size_t i = 0; i < std::size(cases); ++i) {
    Reply reply = call("pick_folder_dialog", cases[i].args);
    ASSERT_TRUE(reply.ok) << reply.error;
    EXPECT_EQ(reply.value, nullptr);
    // at() throws if the call opened no dialog, where operator[] would read past the end.
    const DialogRequest& request = shell.requests().at(i);
    EXPECT_EQ(request.kind, DialogRequest::Kind::PickFolder);
    EXPECT_EQ(request.title, cases[i].title) << cases[i].args;
    EXPECT_EQ(request.start_folder, cases[i].start) << cases[i].args;
  }
  EXPECT_TRUE(shell.dialogs_on_main());
}

// A trailing slash is dropped from a chosen folder, but "/" stays whole, since stripping it would
// leave an empty path.
TEST_F(DialogCommandsTest, ChosenPathsAreAnsweredAsPathTexts) {
  shell.answer("/home/someone/notes/");
  shell.answer("/");
  shell.answer("/home/someone/a.md");
  EXPECT_EQ(call("pick_folder_dialog", "{}").value, "/home/someone/notes");
  EXPECT_EQ(call("pick_folder_dialog", "{}").value, "/");
  EXPECT_EQ(call("pick_markdown_file_dialog", "{}").value, "/home/someone/a.md");
  // The last request is the file panel; its empty filter list means that no extension is imposed
  // on the user's choice.
  const DialogRequest& file = shell.requests().back();
  EXPECT_EQ(file.kind, DialogRequest::Kind::OpenFile);
  EXPECT_EQ(file.title, "打开文件");
  EXPECT_TRUE(file.filters.empty());
  EXPECT_FALSE(file.start_folder.has_value());
}

// The suggested name is trimmed, replaced by a default when blank, and then given an extension if
// it has no allowed one.
TEST_F(DialogCommandsTest, SaveSuggestsANameWithAnAllowedExtension) {
  struct Case {
    const char* command;
    const char* name;
    const char* suggested;
  };
  // " Report.TXT " is trimmed and kept, because "TXT" matches "txt" in any case. "Report.docx" has
  // an extension that is not allowed, so ".md" is added after it and nothing is cut off.
  const Case cases[] = {
      {"save_markdown_file_dialog", "   ", "Untitled.md"},
      {"save_markdown_file_dialog", "Report", "Report.md"},
      {"save_markdown_file_dialog", " Report.TXT ", "Report.TXT"},
      {"save_markdown_file_dialog", "Report.docx", "Report.docx.md"},
      {"save_svg_file_dialog", "", "mermaid-diagram.svg"},
      {"save_svg_file_dialog", "chart.png", "chart.png.svg"},
  };
  for (const Case& c : cases) {
    // Every dialog is cancelled, so only the request is examined and nothing is written.
    shell.answer(std::nullopt);
    Reply reply = call(c.command, Json{{"defaultName", c.name}, {"content", "x"}}.dump());
    ASSERT_TRUE(reply.ok) << reply.error;
    EXPECT_EQ(reply.value, nullptr);
    EXPECT_EQ(shell.requests().back().default_name, c.suggested) << c.name;
  }
  // This relies on the order of the table: the last case is an SVG one and the first a Markdown
  // one.
  const DialogRequest& svg = shell.requests().back();
  EXPECT_EQ(svg.title, "导出 SVG 矢量图形");
  ASSERT_EQ(svg.filters.size(), 1u);
  EXPECT_EQ(svg.filters[0].name, "SVG 矢量图形");
  EXPECT_THAT(svg.filters[0].extensions, ::testing::ElementsAre("svg"));
  EXPECT_FALSE(svg.start_folder.has_value());
  const DialogRequest& markdown = shell.requests().front();
  EXPECT_EQ(markdown.title, "另存为 Markdown 文件");
  EXPECT_EQ(markdown.filters[0].name, "Markdown 文档");
  EXPECT_THAT(markdown.filters[0].extensions, ::testing::ElementsAre("md", "markdown", "txt"));
}

TEST_F(DialogCommandsTest, SaveWritesTheChosenFileWholeAndAnswersItsPath) {
  // Mixed CRLF and LF line ends and non-ASCII text show that the content is written byte for byte.
  const std::string content = "# Title\r\n\n正文 ✓\n";
  // Neither parent folder exists and the name has no extension: the save must create both folders
  // and add ".md".
  std::filesystem::path typed = dir / "missing" / "deeper" / "summary";
  shell.answer(typed.string());
  Reply reply =
      call("save_markdown_file_dialog", Json{{"defaultName", "x"}, {"content", content}}.dump());
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(reply.value, typed.string() + ".md");
  EXPECT_EQ(read_text(typed.string() + ".md"), content);

  // Replacing a file replaces all of it and leaves no temporary sibling behind.
  write_text(dir / "old.md", std::string(1000, 'o'));
  // The old file holds 1000 bytes and the new content 3, so overwriting without truncation would
  // leave a tail that the next check sees.
  shell.answer((dir / "old.md").string());
  ASSERT_TRUE(
      call("save_markdown_file_dialog", Json{{"defaultName", "x"}, {"content", "new"}}.dump()).ok);
  EXPECT_EQ(read_text(dir / "old.md"), "new");
  // The listing is not recursive and skips folders, so "missing" from the first save does not
  // count and old.md must be the only file.
  size_t entries = 0;
  for (auto& entry : std::filesystem::directory_iterator(dir.path()))
    entries += entry.is_regular_file();
  EXPECT_EQ(entries, 1u);
}

// Two targets that cannot be written: one whose parent is a regular file, and one that is itself a
// folder. What stood there before must survive.
TEST_F(DialogCommandsTest, FailedSavesReportAndKeepTheOldFile) {
  write_text(dir / "blocker", "a file where a folder is needed");
  shell.answer((dir / "blocker" / "note.md").string());
  Reply parent = call("save_svg_file_dialog", R"({"defaultName":"a","content":"<svg/>"})");
  ASSERT_FALSE(parent.ok);
  EXPECT_THAT(parent.error, ::testing::StartsWith("IO error: "));

  std::filesystem::create_directories(dir / "folder.md");
  // The name already ends in ".md", so it is used unchanged and the save meets the folder itself.
  shell.answer((dir / "folder.md").string());
  Reply target = call("save_markdown_file_dialog", R"({"defaultName":"a","content":"x"})");
  ASSERT_FALSE(target.ok);
  EXPECT_THAT(target.error, ::testing::StartsWith("IO error: "));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "folder.md"));
  EXPECT_EQ(read_text(dir / "blocker"), "a file where a folder is needed");
}

// No answer is queued, because a correct command fails on its arguments before run_dialog is
// reached.
TEST_F(DialogCommandsTest, ArgumentsAreCheckedBeforeAnyPanelOpens) {
  Reply missing = call("save_markdown_file_dialog", R"({"defaultName":"a"})");
  EXPECT_FALSE(missing.ok);
  EXPECT_THAT(missing.error, ::testing::HasSubstr(
                                 "invalid args `content` for command `save_markdown_file_dialog`"));
  Reply wrong = call("pick_folder_dialog", R"({"title":3})");
  EXPECT_FALSE(wrong.ok);
  EXPECT_THAT(wrong.error, ::testing::HasSubstr("invalid args `title`"));
  EXPECT_TRUE(shell.requests().empty());
}

// With the main loop stopped the queued task is dropped, the sender's destructor supplies the
// error, and the command passes its text on unchanged. No answer is needed, since run_dialog is
// never entered.
TEST_F(DialogCommandsTest, ADialogThatNeverRunsClosesTheChannel) {
  shell.stop_main();
  Reply reply = call("pick_markdown_file_dialog", "{}");
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.error, "Dialog main-thread channel error: receiving on a closed channel");
}

TEST(EnsureFileExtensionTest, KeepsAllowedExtensionsAndAddsTheDefault) {
  const std::vector<std::string> markdown = {"md", "markdown", "txt"};
  // In ".md" the dot comes first, so it starts a name and not an extension, and the default is
  // added. "a..." has an empty extension and loses its dots before ".md" is added. ".." loses
  // everything and leaves just ".md". In "dir.md/file" only the last component counts, and "a.md/"
  // is accepted with its slash kept.
  const std::pair<const char*, const char*> cases[] = {
      {"notes", "notes.md"},
      {"notes.", "notes.md"},
      {"a...", "a.md"},
      {"Notes.MD", "Notes.MD"},
      {"x.Markdown", "x.Markdown"},
      {".md", ".md.md"},
      {"dir.md/file", "dir.md/file.md"},
      {"/tmp/a.txt", "/tmp/a.txt"},
      {"a.md/", "a.md/"},
      {"..", ".md"},
      {"", ".md"},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(ensure_file_extension(name, markdown, "md"), expected) << name;
  }
}

}  // namespace
}  // namespace quirlo
