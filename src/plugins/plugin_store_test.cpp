// The plugin folders, the state file and the seeding of the built-in plugins, on real folders.
#include <gtest/gtest.h>

#include "plugins/plugin_files.h"
#include "support/temp_dir.h"

namespace quirlo {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::write_text;

// Runs the plugin store against real files in a temporary directory. The fixture supplies the
// paths and an ensure() that records a failure and then goes on with a default state. Most tests
// follow one pattern: put files in place, call ensure() or the scan, then read the folders back,
// often after a second call to show what a repeated start changes. GoogleTest builds a new fixture
// for each test, so no files carry over between them.
class PluginStoreTest : public ::testing::Test {
 protected:
  fs::path themes() const { return dir_.path() / "plugins" / "themes"; }
  fs::path snippets() const { return dir_.path() / "plugins" / "snippets"; }
  fs::path state_file() const { return plugin_state_path(dir_.path()); }
  PluginStateFile ensure() {
    Result<PluginStateFile> state = ensure_style_plugins(dir_.path());
    // The text after << is evaluated only when the check fails, so error() is not asked of a
    // successful result.
    EXPECT_TRUE(state.ok()) << state.error().text();
    return state.ok() ? *state : PluginStateFile{};
  }
  testing::TempDir dir_;
};

TEST_F(PluginStoreTest, SeedsAFreshFolderOnce) {
  PluginStateFile state = ensure();
  EXPECT_TRUE(state.seeded);
  const fs::path golden = QUIRLO_PLUGIN_TESTDATA;
  for (const char* id : kBuiltinThemeIds) {
    std::string name = std::string(id) + ".quirlo-theme.json";
    EXPECT_EQ(read_text(themes() / name), read_text(golden / "themes" / name)) << id;
  }
  for (const BuiltinSnippet& snippet : kBuiltinSnippets) {
    std::string name = std::string(snippet.id) + ".css";
    EXPECT_EQ(read_text(snippets() / name), read_text(golden / "snippets" / name)) << snippet.id;
  }
  // Pins the exact bytes: member order, two-space indent and no newline at the end.
  EXPECT_EQ(read_text(state_file()),
            "{\n  \"seededBuiltinV030\": true,\n  \"activeThemeId\": \"light\",\n"
            "  \"enabledSnippetIds\": [],\n  \"customCssGlobal\": \"\"\n}");

  // Deleted built-ins stay deleted while the flag holds; edits survive.
  fs::remove(themes() / "nord-dark.quirlo-theme.json");
  // The flag is on disk by now, so the next ensure() returns before seeding and touches neither
  // the deleted theme nor this edit.
  write_text(snippets() / "dot-grid-canvas.css", "edited");
  ensure();
  EXPECT_FALSE(fs::exists(themes() / "nord-dark.quirlo-theme.json"));
  EXPECT_EQ(read_text(snippets() / "dot-grid-canvas.css"), "edited");
  // Only the temporary siblings' renames happened: no leftovers beside the files.
  for (const auto& entry : fs::directory_iterator(dir_.path() / "plugins")) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
  }
}

TEST_F(PluginStoreTest, InvalidStateReadsAsDefaultsAndReseedsMissingFiles) {
  // In turn: a valid object without the flag, a syntax error, a wrong type, a repeated member and
  // text after the object. Each must end as the default theme plus a fresh seeding.
  for (const char* text : {"{}", "not json", R"({"activeThemeId": 3})",
                           R"({"activeThemeId": "dark", "activeThemeId": "sepia"})",
                           R"({"activeThemeId": "dark"} x)"}) {
    // Clears the previous round's files, which would otherwise satisfy the existence check below
    // even if nothing was seeded.
    fs::remove_all(dir_.path() / "plugins");
    write_text(state_file(), text);
    // Placed before the seeding, which must skip a path that already exists.
    write_text(themes() / "github-tech.quirlo-theme.json", "mine");
    PluginStateFile state = ensure();
    EXPECT_EQ(state.active_theme_id, "light") << text;
    EXPECT_TRUE(state.seeded);
    EXPECT_EQ(read_text(themes() / "github-tech.quirlo-theme.json"), "mine");
    EXPECT_TRUE(fs::exists(themes() / "dracula-dark.quirlo-theme.json"));
  }
}

// A missing flag only triggers seeding. It does not make the file invalid, so the theme, snippets
// and CSS are carried into the saved state, and the unknown member is ignored.
TEST_F(PluginStoreTest, StateWithoutTheFlagKeepsItsChoices) {
  write_text(state_file(), R"({"activeThemeId": "plugin:x", "enabledSnippetIds": ["a", "b"],
    "customCssGlobal": "body{}", "unknown": [1]})");
  PluginStateFile state = ensure();
  EXPECT_EQ(state.active_theme_id, "plugin:x");
  EXPECT_EQ(state.enabled_snippet_ids, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(state.custom_css_global, "body{}");
  // Loaded again from disk, to show that ensure() saved the state and did not just return it.
  EXPECT_EQ(load_plugin_state(state_file()).enabled_snippet_ids.size(), 2u);
  EXPECT_TRUE(load_plugin_state(state_file()).seeded);

  // The raw string leaves the escape for the JSON parser, which yields an ideographic space
  // between two plain ones. Trimming leaves nothing, so the id falls back to "light".
  write_text(state_file(), R"({"seededBuiltinV030": true, "activeThemeId": " \u3000 "})");
  EXPECT_EQ(ensure().active_theme_id, "light");
  // Without the file the flag is gone too, so seeding runs again and the state file is written
  // back.
  fs::remove(state_file());
  PluginStateFile seeded = ensure();
  EXPECT_TRUE(seeded.seeded);
  EXPECT_TRUE(fs::exists(state_file()));
}

TEST_F(PluginStoreTest, RenamesLegacyThemeFilesUnlessTheNameIsTaken) {
  // Sets the flag first, so the second call shows that renaming also happens in a folder that was
  // seeded before.
  ensure();
  write_text(themes() / "ocean.vorpen-theme.json", "{}");
  write_text(themes() / "taken.vorpen-theme.json", "old");
  write_text(themes() / "taken.quirlo-theme.json", "new");
  // The suffix is compared by exact case, so this file is not taken for a legacy theme.
  write_text(themes() / "Upper.VORPEN-THEME.JSON", "{}");
  ensure();
  EXPECT_TRUE(fs::exists(themes() / "ocean.quirlo-theme.json"));
  EXPECT_FALSE(fs::exists(themes() / "ocean.vorpen-theme.json"));
  EXPECT_EQ(read_text(themes() / "taken.vorpen-theme.json"), "old");
  EXPECT_EQ(read_text(themes() / "taken.quirlo-theme.json"), "new");
  EXPECT_TRUE(fs::exists(themes() / "Upper.VORPEN-THEME.JSON"));
}

TEST_F(PluginStoreTest, FolderThatCannotBeMadeIsAnIoError) {
  write_text(dir_.path() / "plugins", "a file where the folder goes");
  // Called directly, because the fixture's ensure() would record the expected error as a test
  // failure.
  Result<PluginStateFile> state = ensure_style_plugins(dir_.path());
  ASSERT_FALSE(state.ok());
  EXPECT_TRUE(state.error().text().starts_with("IO error: "));
}

TEST_F(PluginStoreTest, ScanReadsFoldersByTheirRules) {
  ensure();
  write_text(snippets() / "Dark.CSS", ".a{}");
  write_text(snippets() / "ocean_blue-night.css", ".b{}");
  write_text(snippets() / "README.md", "x");
  write_text(snippets() / ".hidden.css", "x");
  // No header and no manifest, only three custom properties, yet the scan is expected to report a
  // theme.
  write_text(snippets() / "three.css", "--bg-primary: a\n--text-primary: b\n--accent-color: c");
  write_text(snippets() / "manifest.json", R"({"name": "M"})");
  write_text(snippets() / "empty-kind.json", R"({"kind": ""})");
  // These two bytes never occur in valid UTF-8, and the file is expected to be left out.
  write_text(snippets() / "latin1.css", "\xff\xfe");
  write_text(themes() / "plain.css", ".c{}");
  // The same id also goes into the snippets folder below; the checks expect a single entry, taken
  // from the snippet.
  write_text(themes() / "same.quirlo-theme.json", R"({"id": "same"})");
  write_text(snippets() / "same.css", ".d{}");
  // One byte over the size limit, the smallest file that must be left out.
  std::string big(kMaxPluginFileBytes + 1, ' ');
  write_text(snippets() / "big.css", big);

  Result<StylePluginList> list = scan_style_plugins(dir_.path());
  ASSERT_TRUE(list.ok());
  std::map<std::string, StylePlugin> by_id;
  std::vector<std::string> order;
  for (const StylePlugin& p : list->plugins) {
    by_id[p.id] = p;
    order.push_back(p.id);
  }
  // The map holds one entry per id, so equal sizes prove that the scan listed no id twice.
  EXPECT_EQ(by_id.size(), list->plugins.size());
  EXPECT_EQ(by_id["dark"].name, "Dark");
  EXPECT_EQ(by_id["dark"].kind, "snippet");
  EXPECT_EQ(by_id["ocean-blue-night"].name, "ocean blue night");
  EXPECT_EQ(by_id["three"].kind, "theme");
  EXPECT_EQ(by_id["manifest"].kind, "theme");
  EXPECT_EQ(by_id["empty-kind"].kind, "snippet");
  EXPECT_EQ(by_id["plain"].kind, "theme");
  EXPECT_EQ(by_id["same"].kind, "snippet");
  EXPECT_EQ(by_id["same"].source, snippets() / "same.css");
  for (const char* absent : {"readme-md", "hidden", "latin1", "big", "plugin-state"}) {
    // Uses count because operator[] would insert the very id that must be absent.
    EXPECT_EQ(by_id.count(absent), 0u) << absent;
  }
  // The built-in themes must come first, in the order of kBuiltinThemeIds.
  EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 5),
            std::vector<std::string>(kBuiltinThemeIds.begin(), kBuiltinThemeIds.end()));
  EXPECT_EQ(list->active_theme_id, "light");
}

TEST_F(PluginStoreTest, ScanResetsADanglingActiveTheme) {
  ensure();
  // No plugin has this id, so the scan must answer "light" and also write that to the state file.
  write_text(state_file(), R"({"seededBuiltinV030": true, "activeThemeId": "plugin:gone"})");
  Result<StylePluginList> list = scan_style_plugins(dir_.path());
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(list->active_theme_id, "light");
  EXPECT_EQ(load_plugin_state(state_file()).active_theme_id, "light");

  write_text(state_file(),
             R"({"seededBuiltinV030": true, "activeThemeId": "plugin:colorful-headings"})");
  EXPECT_EQ(scan_style_plugins(dir_.path())->active_theme_id, "light");
  // With a capital P this is not the "plugin:" prefix, so the scan is expected to leave the id as
  // it is.
  write_text(state_file(), R"({"seededBuiltinV030": true, "activeThemeId": "Plugin:nord-dark"})");
  EXPECT_EQ(scan_style_plugins(dir_.path())->active_theme_id, "Plugin:nord-dark");
}

}  // namespace
}  // namespace quirlo
