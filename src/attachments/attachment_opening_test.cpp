// Opening and revealing attachments and opening links, with a recording desktop.
#include <gtest/gtest.h>

#include "attachments/attachments.h"
#include "support/command_harness.h"
#include "support/fake_opener.h"

namespace quirlo::testing {
namespace {

namespace fs = std::filesystem;

using Strings = std::vector<std::string>;

// Runs the opening commands through a harness whose desktop only records what it is asked to open,
// so a test can check both the answer and whether anything was started.
class AttachmentOpeningTest : public ::testing::Test {
 protected:
  fs::path assets() { return harness_.workspace().data_dir() / "assets"; }
  Answer call(const std::string& name, Json args) { return harness_.call(name, std::move(args)); }

  // Declared before harness_ so that it is built first and destroyed last: the commands registered
  // below keep a reference to it.
  FakeOpener opener_;
  CommandHarness harness_{[this](Dispatcher& dispatcher, WorkspaceHooks&) {
    register_attachment_opening_commands(dispatcher, opener_);
  }};
};

TEST_F(AttachmentOpeningTest, OpensAndRevealsFilesInsideTheAssetsFolder) {
  write_text(assets() / "attachments/a.pdf", "%PDF");
  // A folder named with three dots is an ordinary name; only a component that is exactly ".." is
  // refused.
  write_text(assets() / "a/.../b", "dots");
  const std::string file = (assets() / "attachments/a.pdf").string();
  struct Case {
    std::string command;
    std::string rel_path;
    std::string call;
  };
  // Backslashes are turned into slashes before the path is joined, so both spellings open the same
  // file. An empty relPath names the assets folder itself.
  const Case cases[] = {
      {"open_attachment", "attachments/a.pdf", "open " + file},
      {"open_attachment", "attachments\\a.pdf", "open " + file},
      {"open_attachment", "a/.../b", "open " + (assets() / "a/.../b").string()},
      {"open_attachment", "", "open " + assets().string()},
      {"reveal_attachment", "attachments/a.pdf", "reveal " + file},
  };
  for (const Case& c : cases) {
    Answer answer = call(c.command, {{"relPath", c.rel_path}});
    ASSERT_TRUE(answer.ok) << c.rel_path << ": " << answer.error;
    EXPECT_EQ(answer.value, Json(nullptr));
    // Compares the full path handed to the desktop, not just the success of the command.
    EXPECT_EQ(opener_.calls().back(), c.call) << c.rel_path;
  }
}

TEST_F(AttachmentOpeningTest, RefusesPathsThatLeaveTheAssetsFolderBeforeStartingAnything) {
  // This file really exists one level above the assets folder, so a refusal below must come from
  // the path rules and not from a missing file.
  write_text(harness_.workspace().data_dir() / "x.db", "secret");
  write_text(assets() / "attachments/a.pdf", "%PDF");
  const std::string invalid = "Validation error: 附件路径无效";
  struct Case {
    std::string rel_path;
    std::string error;
  };
  // "a/.." would lead back to the assets folder, yet it is refused, because the check looks for
  // the component and does not resolve the path. The NUL case passes its length, 17 + 1 + 4 = 22
  // bytes; without it the string would end at the NUL and name the existing a.pdf. A well-formed
  // path with no file gets a different error.
  const Case cases[] = {
      {"../x.db", invalid},
      {"..\\x.db", invalid},
      {"attachments/../../x.db", invalid},
      {"a/..", invalid},
      {"/etc/hosts", invalid},
      {"\\etc\\hosts", invalid},
      {std::string("attachments/a.pdf\0.txt", 22), invalid},
      {"attachments/gone.pdf", "Validation error: 附件文件不存在，可能已被移动或删除"},
  };
  for (const Case& c : cases) {
    for (const char* command : {"open_attachment", "reveal_attachment"}) {
      Answer answer = call(command, {{"relPath", c.rel_path}});
      EXPECT_EQ(answer.error, c.error) << command << " " << c.rel_path;
    }
  }
  // Checked once for all cases: no refused path reached the desktop.
  EXPECT_TRUE(opener_.calls().empty());
}

// Sync carries pages only: a file block asks whether its attachment is on this device, through
// the same path rules as opening it.
TEST_F(AttachmentOpeningTest, TellsWhetherAnAttachmentIsHere) {
  write_text(harness_.workspace().data_dir() / "x.db", "secret");
  write_text(assets() / "attachments/a.pdf", "%PDF");
  // The Json value holds either the expected true or false, or the error text. A missing file is a
  // plain false here, while a path that breaks the rules is still an error.
  const std::pair<std::string, Json> answers[] = {
      {"attachments/a.pdf", true},
      {"attachments\\a.pdf", true},
      {"attachments/gone.pdf", false},
      {"../x.db", "Validation error: 附件路径无效"},
      {"/etc/hosts", "Validation error: 附件路径无效"},
      {std::string("attachments/a.pdf\0.txt", 22), "Validation error: 附件路径无效"},
  };
  for (const auto& [rel_path, expected] : answers) {
    Answer answer = call("attachment_exists", {{"relPath", rel_path}});
    // Folds success and failure into one value, so that both kinds of row share a comparison.
    EXPECT_EQ(answer.ok ? answer.value : Json(answer.error), expected) << rel_path;
  }
  // The disk is looked at on each call, so removing the file changes the answer from true to
  // false.
  std::filesystem::remove(assets() / "attachments/a.pdf");
  EXPECT_EQ(call("attachment_exists", {{"relPath", "attachments/a.pdf"}}).value, false);
  EXPECT_TRUE(opener_.calls().empty());
}

TEST_F(AttachmentOpeningTest, AnOpenerThatCannotStartIsReported) {
  write_text(assets() / "attachments/a.pdf", "%PDF");
  opener_.fail_with("no application");
  // The same failure reads differently per command: opening rewraps the message as a validation
  // error with its own lead, revealing passes on an IO error, and a link reports the bare message.
  EXPECT_EQ(call("open_attachment", {{"relPath", "attachments/a.pdf"}}).error,
            "Validation error: 无法打开文件：no application");
  EXPECT_EQ(call("reveal_attachment", {{"relPath", "attachments/a.pdf"}}).error,
            "IO error: no application");
  EXPECT_EQ(call("open_external_url", {{"url", "https://example.com"}}).error, "no application");
}

TEST_F(AttachmentOpeningTest, OpensOnlyWebAndMailLinks) {
  struct Case {
    std::string url;
    std::string opened;  // empty: refused
  };
  // The scheme is compared in lower case, but the address is opened as typed, less the outer white
  // space. "mailto:" alone passes, since only the prefix is required, and "https//example.com"
  // fails for want of the colon. Inside an address a space, a quote, a tab, DEL, U+0085 and U+3000
  // each cause a refusal.
  const Case cases[] = {
      {"  HTTPS://Example.com/Path?q=1  ", "HTTPS://Example.com/Path?q=1"},
      {"http://example.com", "http://example.com"},
      {"mailto:", "mailto:"},
      {"MailTo:someone@example.com?subject=Hi", "MailTo:someone@example.com?subject=Hi"},
      {"file:///etc/hosts", ""},
      {"ftp://example.com/file", ""},
      {"javascript:alert(1)", ""},
      {"https//example.com", ""},
      {"https://example.com/a b", ""},
      {"https://example.com/\"", ""},
      {"https://example.com/\tx", ""},
      {"https://example.com/\u0085x", ""},
      {"https://example.com/\u3000x", ""},
      {"https://example.com/\x7f", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    // The opener keeps calls from earlier rows, so a refusal is shown by an unchanged count and
    // not by an empty list.
    size_t before = opener_.calls().size();
    Answer answer = call("open_external_url", {{"url", c.url}});
    if (c.opened.empty()) {
      EXPECT_EQ(answer.error, "只能打开 http / https / mailto 链接") << c.url;
      EXPECT_EQ(opener_.calls().size(), before) << c.url;
    } else {
      EXPECT_TRUE(answer.ok) << c.url << ": " << answer.error;
      EXPECT_EQ(opener_.calls().back(), "url " + c.opened);
    }
  }
}

}  // namespace
}  // namespace quirlo::testing
