// The pure rules of plugin files: ids, stems, modes, ordering, headers, tokens, theme files.
#include <gtest/gtest.h>

#include "plugins/plugin_files.h"
#include "support/temp_dir.h"

namespace quirlo {
namespace {

// Pins down the text rules that plugin files depend on, mostly through tables of input and
// expected result: how names become ids, stems, kinds and modes, how a list is sorted, and how
// headers, token lines and theme manifests are read. Writers are checked against their readers, so
// that a written header or theme file gives its values back. The last test compares the built-in
// plugins byte for byte with golden files, so a change to their text or to a writer must change
// those files as well. Numeric indexes into token values follow the order of kTokenKeys.
TEST(PluginNames, NormalizePluginId) {
  // ASCII letters are lower-cased, a run of spaces, hyphens, underscores and dots becomes one
  // hyphen, and hyphens at the ends go. Chinese characters stay, but other letters beyond ASCII
  // are dropped: "Ünïcode Ωmega" loses Ü, ï and Ω and gives "ncode-mega".
  struct Case {
    const char* text;
    const char* id;
  } cases[] = {
      {"  Dracula Dark  ", "dracula-dark"},
      {"ocean_blue-night", "ocean-blue-night"},
      {"a -_. b", "a-b"},
      {"--My.Theme--", "my-theme"},
      {"琥珀 暖阳", "琥珀-暖阳"},
      {"a!b", "ab"},    // dropped characters join their neighbours
      {"a !b", "a-b"},  // and do not end a separator run
      {"Ünïcode Ωmega", "ncode-mega"},
      {"自定义主题", "自定义主题"},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_plugin_id(c.text), c.id) << c.text;
  std::string random = normalize_plugin_id("!!!");
  // "plugin-" is 7 characters, followed by 8 random ones. This form is used when no usable
  // character is left, and it differs from call to call.
  EXPECT_EQ(random.size(), 15u);
  EXPECT_TRUE(random.starts_with("plugin-"));
  EXPECT_NE(random, normalize_plugin_id("!!!"));
}

TEST(PluginNames, FileStemKindAndMode) {
  // The longest known ending is removed, so "ocean.quirlo-theme.json" does not stop at
  // "ocean.quirlo-theme". Endings match in any case while the stem keeps its own. ".css" stays
  // whole because nothing would be left, and an unknown ending such as ".md" is part of the stem.
  std::pair<const char*, const char*> stems[] = {{"ocean.quirlo-theme.json", "ocean"},
                                                 {"Old.VORPEN-THEME.JSON", "Old"},
                                                 {"x.theme.json", "x"},
                                                 {" Dark.CSS ", "Dark"},
                                                 {".css", ".css"},
                                                 {"notes.md", "notes.md"},
                                                 {"a.json", "a"}};
  for (auto [name, stem] : stems) EXPECT_EQ(plugin_file_stem(name), stem) << name;
  EXPECT_EQ(normalize_plugin_kind(" THEME "), "theme");
  // Only the exact word "theme" counts; everything else, even "themes" or nothing, falls back to a
  // snippet.
  for (const char* other : {"snippet", "plugin", "", "themes"}) {
    EXPECT_EQ(normalize_plugin_kind(other), "snippet") << other;
  }
  // "warm" is accepted for "sepia", and an unknown or empty mode becomes "light".
  std::pair<const char*, const char*> modes[] = {
      {" DARK ", "dark"}, {"warm", "sepia"}, {"Sepia", "sepia"}, {"night", "light"}, {"", "light"}};
  for (auto [text, mode] : modes) EXPECT_EQ(normalize_base_mode(text), mode) << text;
}

TEST(PluginNames, SortKeyPutsBuiltinsFirstInCatalogueOrder) {
  auto plugin = [](std::string id, std::string kind, std::string name) {
    StylePlugin p;
    p.id = std::move(id);
    p.kind = std::move(kind);
    p.name = std::move(name);
    return p;
  };
  // The names are chosen to work against the catalogue order: "github-tech" is called "x" and
  // "nord-dark" "n", yet "github-tech" must come first. A built-in id under the other kind, such
  // as "dracula-dark" as a snippet, gets no built-in place and sorts by name. Names compare
  // without case, so "b" comes before "Zebra".
  std::vector<StylePlugin> plugins = {plugin("beta", "snippet", "Beta"),
                                      plugin("alpha", "snippet", "alpha"),
                                      plugin("compact-dense-table", "snippet", "z"),
                                      plugin("colorful-headings", "snippet", "y"),
                                      plugin("mine", "theme", "Zebra"),
                                      plugin("nord-dark", "theme", "n"),
                                      plugin("github-tech", "theme", "x"),
                                      plugin("dracula-dark", "snippet", "a"),
                                      plugin("mac-code-window", "theme", "b")};
  // The key is a projection: elements are compared by their tuples, themes before snippets, then
  // catalogue place, then name.
  std::ranges::sort(plugins, {}, plugin_sort_key);
  std::vector<std::string> order;
  order.reserve(plugins.size());
  for (const StylePlugin& p : plugins) order.push_back(p.id);
  EXPECT_EQ(order, (std::vector<std::string>{"github-tech", "nord-dark", "mac-code-window", "mine",
                                             "colorful-headings", "compact-dense-table",
                                             "dracula-dark", "alpha", "beta"}));
}

TEST(PluginHeader, ReadsTags) {
  // Only a comment at the very start counts, after an optional byte order mark and white space. A
  // colon splits key from value before a space does, so "@name value: with colon" has the unknown
  // key "name value". For the same reason "@mode x:y" sets nothing and the later "@mode dark"
  // does. "@title" stands in for "@name", and a tag with no value is passed over.
  struct Case {
    const char* text;
    std::optional<std::string> name, mode;
    std::optional<bool> builtin;
    const char* body;
  } cases[] = {
      {"\xEF\xBB\xBF /* @name: A\n * @Mode dark\n */\n.x{}", "A", "dark", std::nullopt, ".x{}"},
      {"/* @name: One line */ .a { }", "One line", std::nullopt, std::nullopt, ".a { }"},
      {".a {}\n/* @name: late */", std::nullopt, std::nullopt, std::nullopt,
       ".a {}\n/* @name: late */"},
      {"/* @color: red */\n.b{}", std::nullopt, std::nullopt, std::nullopt,
       "/* @color: red */\n.b{}"},
      {"/* @builtin: yes */\n.c{}", std::nullopt, std::nullopt, false, ".c{}"},
      {"/* @name\n @title: T\n@mode x:y\n@mode dark */", "T", "dark", std::nullopt, ""},
      {"/* @name value: with colon */x", std::nullopt, std::nullopt, std::nullopt,
       "/* @name value: with colon */x"},
  };
  for (const Case& c : cases) {
    PluginHeader header = parse_plugin_header(c.text);
    EXPECT_EQ(header.name, c.name) << c.text;
    EXPECT_EQ(header.mode, c.mode) << c.text;
    // A builtin tag with a value other than true reads as false, which differs from having no tag
    // at all.
    EXPECT_EQ(header.builtin, c.builtin) << c.text;
    // The comment is cut from the body only if it held a known tag; otherwise it is ordinary CSS
    // and stays.
    EXPECT_EQ(header.body, c.body) << c.text;
  }
}

TEST(PluginHeader, WrittenHeadersReadBackAsWritten) {
  struct Case {
    const char* name;
    const char* description;
    bool builtin;
  } cases[] = {
      {" Plain ", "", false},
      {"Evil\n * @builtin: true", "ends */ early", false},
      {"名称 */ .x { color: red }", "line\r\nbreak", true},
  };
  for (const Case& c : cases) {
    std::string text =
        write_plugin_header(c.name, "Me", "2.0", c.description, "dark", c.builtin, "  .a { }  ");
    // The body is trimmed, set off by one blank line and ended by one line feed.
    EXPECT_TRUE(text.ends_with("\n\n.a { }\n")) << text;
    PluginHeader header = parse_plugin_header(text);
    ASSERT_TRUE(header.name) << text;
    EXPECT_EQ(header.name->find('\n'), std::string::npos);
    EXPECT_EQ(header.kind, "snippet");
    EXPECT_EQ(header.mode, "dark");
    EXPECT_EQ(header.author, "Me");
    // The builtin line is written only when true, so false comes back as an absent tag.
    EXPECT_EQ(header.builtin.value_or(false), c.builtin) << text;
    EXPECT_EQ(header.body, ".a { }");
    // An empty description gets no line and reads back as absent.
    EXPECT_EQ(header.description.has_value(), c.description[0] != '\0');
  }
  EXPECT_EQ(write_plugin_header("N", "A", "1", " ", "light", false, "b"),
            "/*\n * @name: N\n * @author: A\n * @version: 1\n * @kind: snippet\n"
            " * @mode: light\n */\n\nb\n");
}

TEST(ThemeTokensFromCss, ReadsDeclarationLines) {
  // Each line holds at most one declaration and must begin with "--", so ":root { --bg-primary" is
  // passed over and a second declaration on a line ends up in the first one's value.
  struct Case {
    const char* css;
    // Counts the colour declarations taken, not distinct tokens: "--bg-primary" twice counts 2 and
    // the last value wins. Fonts and radii are stored but not counted, and an empty value is
    // neither stored nor counted.
    size_t count;
    // One closing semicolon is removed first and "!important" after it. "red !important;"
    // therefore gives "red", while "red; !important" keeps its semicolon as "red;".
    std::optional<std::string> bg, inline_colour, font_sans;
  } cases[] = {
      {"", 0, {}, {}, {}},
      {":root { --bg-primary: #fff; }", 0, {}, {}, {}},
      {"  --bg-primary: red; --text-primary: blue;\r\n", 1, "red; --text-primary: blue", {}, {}},
      {"--bg-primary: red !important;", 1, "red", {}, {}},
      {"--bg-primary: red; !important", 1, "red;", {}, {}},
      {"--bg-primary: a\n--bg-primary: b", 2, "b", {}, {}},
      {"--code-inline-fg: x\n--code-inline-color: y", 2, {}, "y", {}},
      {"--font-sans: Inter\n--radius-md: 4px", 0, {}, {}, "Inter"},
      {"-- bg-primary : url(a:b)", 1, "url(a:b)", {}, {}},
      {"--Bg-Primary: x\n--bg-primaryx: y\n--bg-primary: ;\n--bg-primary: !important;",
       0,
       {},
       {},
       {}},
  };
  for (const Case& c : cases) {
    auto [tokens, count] = theme_tokens_from_css(c.css);
    EXPECT_EQ(count, c.count) << c.css;
    EXPECT_EQ(tokens.values[0], c.bg) << c.css;
    // "--code-inline-fg" and "--code-inline-color" are two names for this one slot.
    EXPECT_EQ(tokens.values[10], c.inline_colour) << c.css;
    // Slot 16 is the first one after the sixteen colours.
    EXPECT_EQ(tokens.values[16], c.font_sans) << c.css;
  }
}

TEST(ThemeManifest, ReadsAndRefuses) {
  Result<ThemeDiskFile> empty = parse_theme_manifest(" {} ");
  ASSERT_TRUE(empty.ok());
  // Each member may be left out and then keeps the struct's default.
  EXPECT_EQ(*empty, ThemeDiskFile{});
  EXPECT_EQ(serialize_theme_file(*empty),
            "{\n  \"id\": \"\",\n  \"kind\": \"theme\",\n  \"name\": \"\",\n  \"author\": "
            "\"Community\",\n  \"version\": \"1.0.0\",\n  \"description\": \"\",\n  \"baseMode\": "
            "\"light\",\n  \"builtin\": false,\n  \"tokens\": {},\n  \"customCss\": \"\",\n  "
            "\"updatedAt\": \"\"\n}");

  // A null token is the same as an absent one, but an empty string is a value and is written back.
  // Unknown keys are skipped whatever their type.
  Result<ThemeDiskFile> tokens = parse_theme_manifest(
      R"({"tokens": {"bgPrimary": null, "bgHover": "", "other": 1}, "x": [1]})");
  ASSERT_TRUE(tokens.ok());
  EXPECT_FALSE(tokens->tokens.values[0]);
  EXPECT_EQ(tokens->tokens.values[3], "");
  EXPECT_NE(serialize_theme_file(*tokens).find("\"tokens\": {\n    \"bgHover\": \"\"\n  }"),
            std::string::npos);

  // Outside the tokens null is not accepted, a string is not converted to a boolean, and a
  // repeated key or text after the closing brace is an error. An array is not read as members by
  // position.
  for (const char* bad :
       {R"({"name": null})", R"({"builtin": "true"})", R"({"tokens": null})",
        R"({"id": "a", "id": "b"})", R"({} x)", R"("text")", "[1,2,3,4,5,6,7,8,9,10,11,12]"}) {
    EXPECT_FALSE(parse_theme_manifest(bad).ok()) << bad;
  }
  // Text beyond ASCII is written as it is; control characters are escaped, in the short form where
  // JSON has one.
  ThemeDiskFile control;
  control.name = "名\t\x01";
  EXPECT_NE(serialize_theme_file(control).find(R"("name": "名\t\u0001")"), std::string::npos);
}

TEST(BuiltinPlugins, MatchTheGoldenFiles) {
  const std::filesystem::path golden = QUIRLO_PLUGIN_TESTDATA;
  std::vector<ThemeDiskFile> themes = builtin_themes();
  ASSERT_EQ(themes.size(), 5u);
  // Lengths in bytes, in the order of the built-in themes.
  const size_t css_lengths[] = {115, 73, 49, 215, 81};
  for (size_t i = 0; i < themes.size(); ++i) {
    const ThemeDiskFile& theme = themes[i];
    EXPECT_EQ(theme.id, kBuiltinThemeIds[i]);
    EXPECT_EQ(theme.custom_css.size(), css_lengths[i]) << theme.id;
    std::string written = serialize_theme_file(theme);
    EXPECT_EQ(written, testing::read_text(golden / "themes" / (theme.id + ".quirlo-theme.json")))
        << theme.id;
    // Reading the written text back must give an equal record, so the format loses no field.
    Result<ThemeDiskFile> back = parse_theme_manifest(written);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, theme);
  }
  auto present = [](const ThemeTokens& tokens) {
    return std::ranges::count_if(tokens.values, [](const auto& v) { return v.has_value(); });
  };
  EXPECT_EQ(present(themes[0].tokens), 17);
  EXPECT_EQ(present(themes[3].tokens), 18);
  EXPECT_EQ(themes[3].tokens.values[17]->size(), 88u);
  // Each call builds a new vector, so changing one copy must not show in the next.
  themes[0].name = "changed";
  EXPECT_EQ(builtin_themes()[0].name, "GitHub 经典技术白");

  const size_t snippet_lengths[] = {394, 836, 244, 311, 227};
  for (size_t i = 0; i < kBuiltinSnippets.size(); ++i) {
    const BuiltinSnippet& snippet = kBuiltinSnippets[i];
    EXPECT_EQ(std::string_view(snippet.css).size(), snippet_lengths[i]) << snippet.id;
    // The author, version, mode and builtin flag are not part of BuiltinSnippet; these values have
    // to agree with the headers in the golden files.
    std::string written = write_plugin_header(snippet.name, "Quirlo Official", "1.0.0",
                                              snippet.description, "light", true, snippet.css);
    EXPECT_EQ(written, testing::read_text(golden / "snippets" / (std::string(snippet.id) + ".css")))
        << snippet.id;
  }
}

}  // namespace
}  // namespace quirlo
