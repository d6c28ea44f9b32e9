// The plugin commands through the dispatcher, on a real temporary data folder.
#include <gtest/gtest.h>

#include "plugins/plugin_files.h"
#include "plugins/plugins.h"
#include "support/command_harness.h"
#include "support/temp_dir.h"

namespace quirlo {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::write_text;

// Drives the five style plugin commands by name through a harness dispatcher and compares each
// answer with the files it leaves in the workspace. ok() and error() make a call and expect that
// outcome, while state() reads the state file back from disk, so that an answer and the stored
// state can be checked apart. Each test starts with a fixture of its own, but inside a test the
// steps build on one another: saves, toggles and imports leave the state that the next lines rely
// on, so their order matters.
class PluginCommandsTest : public ::testing::Test {
 protected:
  PluginCommandsTest() : harness_([](Dispatcher&, WorkspaceHooks&) {}) {
    register_plugin_commands(harness_.dispatcher(), harness_.states(), fs::path());
  }
  fs::path plugins() { return harness_.workspace().data_dir() / "plugins"; }
  // EXPECT is used because the ASSERT macros need a function that returns void. After a failure
  // the test goes on with whatever value came back.
  Json ok(const std::string& name, Json args = Json::object()) {
    testing::Answer answer = harness_.call(name, std::move(args));
    EXPECT_TRUE(answer.ok) << name << ": " << answer.error;
    return answer.value;
  }
  std::string error(const std::string& name, Json args) {
    testing::Answer answer = harness_.call(name, std::move(args));
    EXPECT_FALSE(answer.ok) << name;
    return answer.error;
  }
  // The pointer leads into the caller's list, so that list must be a named object that outlives
  // it. Null means no plugin has the id.
  static const Json* find(const Json& list, std::string_view id) {
    for (const Json& plugin : list["plugins"]) {
      if (plugin["id"] == id) return &plugin;
    }
    return nullptr;
  }
  PluginStateFile state() { return load_plugin_state(plugins() / "plugin-state.json"); }
  Json save(Json input) { return ok("save_style_plugin", {{"input", std::move(input)}}); }

  testing::CommandHarness harness_;
};

TEST_F(PluginCommandsTest, ListsTheSeededBuiltinsInOrder) {
  Json list = ok("list_style_plugins");
  // Five themes followed by five snippets, so index 5 is the first snippet.
  ASSERT_EQ(list["plugins"].size(), 10u);
  EXPECT_EQ(list["plugins"][0]["id"], "github-tech");
  EXPECT_EQ(list["plugins"][5]["id"], "colorful-headings");
  EXPECT_EQ(list["pluginsDir"], (harness_.workspace().data_dir() / "plugins").string());
  // The keys are compared in written order, which is not alphabetical, so the Json type has to
  // keep insertion order. The scan's own source path is not among them.
  std::vector<std::string> keys;
  for (auto& [key, value] : list["plugins"][0].items()) keys.push_back(key);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"id", "kind", "name", "author", "version", "description",
                                      "baseMode", "enabled", "builtin", "fileName", "filePath",
                                      "tokens", "customCss", "updatedAt"}));
  EXPECT_EQ(list["plugins"][0]["updatedAt"], "2026-11-14T00:00:00Z");
  EXPECT_EQ(list["plugins"][5]["enabled"], false);
}

TEST_F(PluginCommandsTest, TogglesThemesAndSnippets) {
  // The steps share one state. "dark" off ends at "light" although "sepia" was active, and
  // "github-tech" off leaves "nord-dark" alone because it was not the active theme. "Dark" fails
  // because ids are matched by case, and "plugin:" leaves an empty id.
  struct Step {
    const char* id;
    bool enabled;
    const char* active;  // expected activeThemeId, or the error when it starts with "!"
  } steps[] = {
      {"sepia", true, "sepia"},
      {"dark", false, "light"},
      {"system", true, "system"},
      {"  plugin:nord-dark ", true, "plugin:nord-dark"},
      {"github-tech", false, "plugin:nord-dark"},
      {"dracula-dark", true, "plugin:dracula-dark"},
      {"plugin:dracula-dark", false, "light"},
      {"plugin:dark", true, "!Not found: 未找到样式插件: dark"},
      {"Dark", true, "!Not found: 未找到样式插件: Dark"},
      {"plugin:", true, "!Not found: 未找到样式插件: "},
  };
  for (const Step& step : steps) {
    testing::Answer answer =
        harness_.call("toggle_style_plugin", {{"id", step.id}, {"enabled", step.enabled}});
    // The +1 skips the marker. A refused step has no list to check.
    if (step.active[0] == '!') {
      EXPECT_EQ(answer.error, step.active + 1) << step.id;
      continue;
    }
    ASSERT_TRUE(answer.ok) << step.id << ": " << answer.error;
    EXPECT_EQ(answer.value["activeThemeId"], step.active) << step.id;
    EXPECT_EQ(state().active_theme_id, step.active) << step.id;
  }
  ok("toggle_style_plugin", {{"id", "mac-code-window"}, {"enabled", true}});
  Json list = ok("toggle_style_plugin", {{"id", "mac-code-window"}, {"enabled", true}});
  EXPECT_EQ(state().enabled_snippet_ids, std::vector<std::string>{"mac-code-window"});
  EXPECT_EQ((*find(list, "mac-code-window"))["enabled"], true);
  PluginStateFile twice = state();
  // Written straight to the file, because the command itself does not create duplicates. Disabling
  // must remove both copies and leave "x", although no plugin has that id.
  twice.enabled_snippet_ids = {"mac-code-window", "x", "mac-code-window"};
  ASSERT_TRUE(save_plugin_state(plugins() / "plugin-state.json", twice).ok());
  ok("toggle_style_plugin", {{"id", "mac-code-window"}, {"enabled", false}});
  EXPECT_EQ(state().enabled_snippet_ids, std::vector<std::string>{"x"});
}

TEST_F(PluginCommandsTest, DeletesUserPluginsOnly) {
  EXPECT_EQ(error("delete_style_plugin", {{"id", "nord-dark"}}),
            "Validation error: 内置预设主题与官方样式插件不可删除，可直接关闭启用开关");
  // The refusal comes before anything is removed.
  EXPECT_TRUE(fs::exists(plugins() / "themes" / "nord-dark.quirlo-theme.json"));
  EXPECT_EQ(error("delete_style_plugin", {{"id", "plugin:none"}}),
            "Not found: 未找到要删除的插件: none");

  save({{"kind", "theme"}, {"name", "Mine"}});
  save({{"kind", "snippet"}, {"name", "Snip"}});
  // A new theme whose input says nothing about enabled becomes the active one. Its id comes from
  // the name: "Mine" gives "mine".
  EXPECT_EQ(state().active_theme_id, "plugin:mine");
  // The space and the prefix are stripped, and deleting the active theme falls back to "light".
  Json list = ok("delete_style_plugin", {{"id", " plugin:mine"}});
  EXPECT_EQ(list["activeThemeId"], "light");
  EXPECT_FALSE(fs::exists(plugins() / "themes" / "mine.quirlo-theme.json"));
  EXPECT_EQ(find(list, "mine"), nullptr);

  // A name that is not UTF-8: its display text names no file, the scan's own path does.
  fs::path latin1 = plugins() / "snippets" / "caf\xe9.css";
  write_text(latin1, ".a{}");
  // The byte 0xE9 drops out when the id is made, so the plugin is known as "caf" although there is
  // no caf.css.
  ok("delete_style_plugin", {{"id", "caf"}});
  EXPECT_FALSE(fs::exists(latin1));

  // With its file removed outside the commands the snippet is missing from the next scan, so
  // deleting it answers "not found".
  fs::remove(plugins() / "snippets" / "snip.css");
  ok("toggle_style_plugin", {{"id", "colorful-headings"}, {"enabled", true}});
  EXPECT_EQ(error("delete_style_plugin", {{"id", "snip"}}), "Not found: 未找到要删除的插件: snip");
}

TEST_F(PluginCommandsTest, SavesThemesAndSnippets) {
  // The kind is trimmed and lower-cased. A blank name is replaced by the default one, and the id
  // and file name follow from it.
  Json theme = save({{"kind", " THEME "}, {"name", "   "}, {"tokens", {{"bgPrimary", "#000"}}}});
  EXPECT_EQ(theme["id"], "自定义主题");
  EXPECT_EQ(theme["name"], "自定义主题");
  EXPECT_EQ(theme["enabled"], true);
  EXPECT_EQ(theme["author"], "User");
  EXPECT_TRUE(fs::exists(plugins() / "themes" / "自定义主题.quirlo-theme.json"));

  // Edits keep what the input leaves out; an empty author keeps the old one.
  Json edited = save({{"id", "plugin:自定义主题"},
                      {"kind", "theme"},
                      {"name", "Renamed"},
                      {"author", " "},
                      {"description", "  "},
                      {"baseMode", "WARM"}});
  // Only the name changes; the id, and so the file, stays the same.
  EXPECT_EQ(edited["name"], "Renamed");
  EXPECT_EQ(edited["tokens"], Json({{"bgPrimary", "#000"}}));
  // "WARM" is another spelling of "sepia", in any case.
  EXPECT_EQ(edited["baseMode"], "sepia");
  // Unlike a blank author, a blank description clears the old one.
  EXPECT_EQ(edited["description"], "");

  // The same id as a snippet: the theme file goes, the scan drops the dangling active theme.
  Json snippet = save({{"id", "自定义主题"},
                       {"kind", "snippet"},
                       {"name", "S"},
                       {"tokens", {{"bgPrimary", "#111"}}},
                       {"customCss", "/* @name: old\n@author: x */\n.x { }"}});
  EXPECT_FALSE(fs::exists(plugins() / "themes" / "自定义主题.quirlo-theme.json"));
  // The header inside the given CSS is removed and its name and author are ignored in favour of a
  // newly written header.
  EXPECT_EQ(snippet["customCss"], ".x { }");
  // The bgPrimary of the input is not kept: as the stored text below shows, a snippet file has
  // only its header and its CSS.
  EXPECT_EQ(snippet["tokens"], Json::object());
  EXPECT_EQ(state().active_theme_id, "light");
  // The input gives neither author nor mode: "User" and "sepia" are carried over from the theme
  // that was replaced. The empty description gets no line.
  EXPECT_EQ(read_text(plugins() / "snippets" / "自定义主题.css"),
            "/*\n * @name: S\n * @author: User\n * @version: 1.0.0\n * @kind: snippet\n"
            " * @mode: sepia\n */\n\n.x { }\n");

  // A built-in keeps its flag; enabled absent keeps its state.
  Json builtin = save({{"id", "nord-dark"}, {"kind", "theme"}, {"name", "Nord"}});
  EXPECT_EQ(builtin["builtin"], true);
  EXPECT_EQ(builtin["enabled"], false);
  // The input had no tokens, so the built-in's own colours stay.
  EXPECT_EQ(builtin["tokens"]["bgPrimary"], "#2e3440");

  // Nothing of "!!" survives as an id, so each save gets a random one.
  EXPECT_NE(save({{"id", "!!"}, {"kind", "snippet"}, {"name", "R"}})["id"],
            save({{"id", "!!"}, {"kind", "snippet"}, {"name", "R"}})["id"]);
  EXPECT_TRUE(error("save_style_plugin", {{"input", {{"name", "no kind"}}}}).find("kind") !=
              std::string::npos);
}

TEST_F(PluginCommandsTest, ImportsThemesAndSnippets) {
  auto import = [this](const char* name, const char* content) {
    return harness_.call("import_style_plugin_content", {{"filename", name}, {"content", content}});
  };
  // "Dracula Dark" normalises to "dracula-dark", a built-in id, so the import gets "-custom" added
  // instead of replacing the built-in. The manifest cannot declare itself built in.
  testing::Answer manifest =
      import("x.json", R"({"id": "Dracula Dark", "builtin": true, "name": " D "})");
  ASSERT_TRUE(manifest.ok) << manifest.error;
  EXPECT_EQ(manifest.value["id"], "dracula-dark-custom");
  EXPECT_EQ(manifest.value["builtin"], false);
  EXPECT_EQ(manifest.value["kind"], "theme");
  EXPECT_EQ(state().active_theme_id, "plugin:dracula-dark-custom");

  // A .json name commits the content to being a JSON theme, while under a .css name content that
  // is a JSON object is still taken as a theme.
  EXPECT_TRUE(
      import("style.json", ".a{}").error.starts_with("Validation error: 无效的主题 JSON 格式: "));
  EXPECT_EQ(import("notes.css", "{\"name\": \"N\"}").value["kind"], "theme");
  // A byte order mark and white space alone count as empty.
  EXPECT_EQ(import("e.css", "\xEF\xBB\xBF \n\t").error, "Validation error: 导入的插件文件内容为空");

  // Without a kind tag the number of colour declarations decides: three make a theme, two stay a
  // snippet. The folder part of the file name is dropped, so the id is "three".
  const char* three = "--bg-primary: #000\n--text-primary: #fff\n--accent-color: red";
  EXPECT_EQ(import("/some/dir/three.css", three).value["kind"], "theme");
  EXPECT_EQ(state().active_theme_id, "plugin:three");
  testing::Answer two = import("two.css", "--bg-primary: #000\n--text-primary: #fff");
  EXPECT_EQ(two.value["kind"], "snippet");
  EXPECT_EQ(two.value["enabled"], true);
  // The declarations are still read as tokens when the file stays a snippet.
  EXPECT_EQ(two.value["tokens"]["bgPrimary"], "#000");
  // An id tag in a CSS header gets the same "-custom" treatment as one in a manifest.
  EXPECT_EQ(import("g.css", "/* @id: github-tech */ .a{}").value["id"], "github-tech-custom");
  // The header is read under a .js name too, and is cut from the stored CSS.
  EXPECT_EQ(import("legacy.js", "/* @name: Old\n@kind: theme */ .b{}").value["customCss"], ".b{}");
  EXPECT_EQ(import("", ".c{}").value["id"], "imported-style");

  // Importing the same file name again replaces the earlier plugin, so the count must not grow.
  size_t before = ok("list_style_plugins")["plugins"].size();
  import("two.css", "--bg-primary: #111");
  EXPECT_EQ(ok("list_style_plugins")["plugins"].size(), before);
}

}  // namespace
}  // namespace quirlo
