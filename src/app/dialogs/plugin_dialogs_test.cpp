// The plugin and font dialogs over a fake shell and a real temporary data folder.
#include <gtest/gtest.h>

#include "app/dialogs/dialogs.h"
#include "support/command_harness.h"
#include "support/fake_shell.h"
#include "support/temp_dir.h"

namespace quirlo {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::write_text;

// Runs the real command handlers against a shell whose dialog answers are set by each test. The
// shell is declared before the harness, so it exists before the commands are registered with a
// reference to it and is destroyed after them.
class PluginDialogsTest : public ::testing::Test {
 protected:
  PluginDialogsTest()
      : harness_([this](Dispatcher& dispatcher, WorkspaceHooks&) {
          register_plugin_dialog_commands(dispatcher, shell_);
        }) {}
  testing::Answer call(const std::string& name, Json args = Json::object()) {
    return harness_.call(name, std::move(args));
  }
  testing::FakeShell shell_;
  testing::CommandHarness harness_;
  testing::TempDir out_;
};

TEST_F(PluginDialogsTest, ExportsThemesAndSnippetsToTheChosenPath) {
  // One answer is used per dialog, in order: a theme path without an extension, a snippet path
  // with an upper-case one, then a cancel.
  shell_.dialog_answers = {(out_ / "my-theme").string(), (out_ / "shared.CSS").string(),
                           std::nullopt};
  // The id carries a leading space and a "plugin:" prefix, and the export must still find the
  // plugin.
  testing::Answer theme = call("export_style_plugin_dialog", {{"id", " plugin:github-tech"}});
  ASSERT_TRUE(theme.ok) << theme.error;
  EXPECT_EQ(theme.value, (out_ / "my-theme.json").string());
  std::string package = read_text(out_ / "my-theme.json");
  EXPECT_TRUE(package.ends_with("}\n"));
  EXPECT_NE(package.find("\"builtin\": false"), std::string::npos);

  testing::Answer snippet = call("export_style_plugin_dialog", {{"id", "dot-grid-canvas"}});
  // The name stays "shared.CSS": the extension check ignores case, so no second ".css" is added.
  EXPECT_EQ(snippet.value, (out_ / "shared.CSS").string());
  EXPECT_EQ(read_text(out_ / "shared.CSS").find("@builtin"), std::string::npos);

  EXPECT_TRUE(call("export_style_plugin_dialog", {{"id", "mac-code-window"}}).value.is_null());
  // No answer is queued for this call, because the unknown id must fail before a dialog opens.
  EXPECT_EQ(call("export_style_plugin_dialog", {{"id", "plugin:none"}}).error,
            "Not found: 未找到要导出的插件: none");
  std::vector<std::string> calls = shell_.calls();
  // Four exports but three dialogs confirms that order.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "dialog 导出分享主题 / 样式插件"), 3);
}

TEST_F(PluginDialogsTest, ImportsTheChosenFile) {
  write_text(out_ / "shared.css", "/* @name: Shared\n@author: Ann */\n.a { }");
  // One byte over 8 MiB (8388609 bytes), which the import must refuse.
  write_text(out_ / "huge.css", std::string((8u << 20) + 1, 'a'));
  // The four answers drive the four calls below in turn: a good file, a cancel, a path that does
  // not exist and the oversized file. The last two must report the same kind of read failure.
  shell_.dialog_answers = {(out_ / "shared.css").string(), std::nullopt,
                           (out_ / "missing.css").string(), (out_ / "huge.css").string()};
  testing::Answer imported = call("import_style_plugin_dialog");
  ASSERT_TRUE(imported.ok) << imported.error;
  EXPECT_EQ(imported.value["id"], "shared");
  EXPECT_EQ(imported.value["author"], "Ann");
  EXPECT_EQ(imported.value["enabled"], true);
  EXPECT_TRUE(call("import_style_plugin_dialog").value.is_null());
  EXPECT_TRUE(call("import_style_plugin_dialog").error.starts_with("无法读取插件文件: "));
  EXPECT_TRUE(call("import_style_plugin_dialog").error.starts_with("无法读取插件文件: "));
}

TEST_F(PluginDialogsTest, PicksAFontFile) {
  // The first call passes a null folder and the second leaves the argument out; both must reach
  // the dialog.
  shell_.dialog_answers = {"/fonts/a.ttf", std::nullopt};
  EXPECT_EQ(call("pick_font_file_dialog", {{"defaultDir", nullptr}}).value, "/fonts/a.ttf");
  EXPECT_TRUE(call("pick_font_file_dialog").value.is_null());
  EXPECT_EQ(shell_.calls().back(), "dialog 选择本地字体文件 (.ttf / .otf / .woff2 / .ttc)");
}

}  // namespace
}  // namespace quirlo
