/*
 * Drives the search and settings commands by name and compares their answers, error texts and
 * follow-up jobs with exact expectations. The search tests query one prepared workspace of live,
 * trashed and database pages, and flatten each hit to a string so that tables of cases compare in
 * one step. The settings tests write through set_setting, then read back both through get_settings
 * and straight from the stored settings, which shows where a value was really kept. Rows of a case
 * table share one workspace, so a row can depend on what earlier rows stored.
 */
#include <gtest/gtest.h>

#include "commands/content_test_support.h"
#include "db/credential_settings.h"
#include "web/ai_config.h"

namespace quirlo::testing {
namespace {

using Strings = std::vector<std::string>;

class SearchCommandTest : public ContentCommandsTest {
 protected:
  void SetUp() override {
    // The three live pages get falling dates, so a list ordered newest first reads garden_,
    // recipes_, tasks_. The blank query in the first search case relies on that order.
    garden_ = page("Garden plans", "2024-01-05T00:00:00+00:00");
    recipes_ = page("Recipes", "2024-01-04T00:00:00+00:00");
    tasks_ = page("Tasks", "2024-01-03T00:00:00+00:00", "database");
    // This page matches "garden" and is newer than the others, so it would appear in both the
    // blank query and the "garden" query if trashed pages were not left out. Its id is not kept
    // because no hit may name it.
    page("Garden secret", "2024-01-06T00:00:00+00:00", "doc", true);
    soup_ = workspace().add_block(recipes_, "paragraph", "", "Tomato soup with basil");
    long_ = workspace().add_block(recipes_, "paragraph", "",
                                  std::string(100, 'x') + " needle " + std::string(100, 'y'));
    shebang_ = workspace().add_block(recipes_, "code", "#!/bin/sh", "");
    // The row below stores the option's id, opt-1, while the label 进行中 exists only here. A search
    // by label can therefore succeed only by resolving the id through options_json.
    exec("INSERT INTO db_columns (id, page_id, name, col_type, options_json) VALUES ('status', '" +
         tasks_ + R"(', 'Status', 'status', '[{"id":"opt-1","label":"进行中","color":"blue"}]'))");
    exec("INSERT INTO db_rows (id, page_id, cells_json, created_at, updated_at) VALUES ('r1', '" +
         tasks_ +
         R"(', '{"status":"opt-1","done":true,"n":3}', 't', '2024-01-02T00:00:00+00:00'))");
  }

  // The time is written by a separate UPDATE after the page exists, because add_page is given no
  // time. Fixed times make the order of hits predictable.
  std::string page(const std::string& title, const std::string& updated_at,
                   const std::string& type = "doc", bool trashed = false) {
    std::string id = workspace().add_page(title, "", trashed, type);
    exec("UPDATE pages SET updated_at = '" + updated_at + "' WHERE id = '" + id + "'");
    return id;
  }

  // "pageId|blockId|snippet" per hit.
  Strings search(const std::string& query) {
    Strings hits;
    for (const Json& hit : ok("search_workspace", {{"query", query}})) {
      // A hit on a page or a database record has a null blockId, which becomes "-" here. Calling
      // get<std::string>() on the null would throw instead.
      std::string block = hit["blockId"].is_null() ? "-" : hit["blockId"].get<std::string>();
      hits.push_back(hit["pageId"].get<std::string>() + "|" + block + "|" +
                     hit["snippet"].get<std::string>());
    }
    return hits;
  }

  std::string garden_, recipes_, tasks_, soup_, long_, shebang_;
};

// The long block puts "needle" at offset 101, after 100 x's and a space. Starting 24 characters
// earlier, at 77, leaves 23 x's and the space, and 23 + 8 + 79 makes the 110 characters, with an
// ellipsis at each cut end.
TEST_F(SearchCommandTest, FindsPagesBlocksAndRecords) {
  // The window starts 24 characters before the word and runs 110 characters.
  const std::string snippet = "…" + std::string(23, 'x') + " needle " + std::string(79, 'y') + "…";
  struct Case {
    std::string query;
    Strings hits;
  };
  // "BASIL tomato" shows that neither case nor word order matters, and "#!" that a query of
  // punctuation alone still finds a block. The record is found by its label with the snippet "3 ·
  // 进行中", while its raw id "opt-1" must find nothing.
  const Case cases[] = {
      {"  ",
       {garden_ + "|-|最近访问的文档页面", recipes_ + "|-|最近访问的文档页面",
        tasks_ + "|-|多维数据库页面"}},
      {"garden", {garden_ + "|-|Garden plans"}},
      {"BASIL tomato", {recipes_ + "|" + soup_ + "|Tomato soup with basil"}},
      {"needle", {recipes_ + "|" + long_ + "|" + snippet}},
      {"#!", {recipes_ + "|" + shebang_ + "|#!/bin/sh"}},
      {"进行中", {tasks_ + "|-|3 · 进行中"}},
      {"opt-1", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(search(c.query), c.hits) << c.query;
}

// Serialised text is compared, so the spelling and sequence of the fields count as well as their
// values. The expected updatedAt is read from the block's own row, not from the page, whose time
// was set to 2024-01-04.
TEST_F(SearchCommandTest, AnswersTheHitRecord) {
  Json hits = ok("search_workspace", {{"query", "soup"}});
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(
      to_json_text(hits[0]),
      to_json_text(
          Json{{"pageId", recipes_},
               {"pageTitle", "Recipes"},
               {"pageIcon", "📄"},
               {"pageType", "doc"},
               {"blockId", soup_},
               {"snippet", "Tomato soup with basil"},
               {"updatedAt", text("SELECT updated_at FROM blocks WHERE id = ?1", soup_).value()}}));
}

TEST_F(SearchCommandTest, StopsAtThirtyHits) {
  // With the soup block from SetUp this makes 41 blocks containing "basil", well past the limit of
  // 30.
  for (int i = 0; i < 40; ++i) workspace().add_block(recipes_, "paragraph", "", "many basil");
  EXPECT_EQ(search("basil").size(), 30u);
  EXPECT_EQ(error("search_workspace", Json::object()),
            "invalid args `query` for command `search_workspace`: command search_workspace "
            "missing required key query");
}

class SettingsCommandsTest : public ContentCommandsTest {};

// The table is emptied first, and the empty answer that follows shows that reading settings
// creates none. "theme" is then written twice, so the final "light" proves that a second write
// replaces the first.
TEST_F(SettingsCommandsTest, StoresAnyKeyAndValue) {
  exec("DELETE FROM app_settings");
  EXPECT_EQ(ok("get_settings"), Json::object());

  struct Case {
    std::string key;
    std::string value;
  };
  const Case cases[] = {
      {"theme", "dark"}, {"empty", ""}, {"ai.config", R"({"enabled":true})"}, {"theme", "light"}};
  for (const Case& c : cases) {
    EXPECT_EQ(ok("set_setting", {{"key", c.key}, {"value", c.value}}), nullptr);
  }
  Json settings = ok("get_settings");
  // The workspace's identity, under which its credentials are filed, is made on first use.
  EXPECT_FALSE(settings.value("workspace.id", "").empty());
  // The identity differs between workspaces, so it is checked for presence above and taken out
  // before the exact comparison.
  settings.erase("workspace.id");
  EXPECT_EQ(sorted_keys(settings),
            (Json{{"ai.config", R"({"enabled":true})"}, {"empty", ""}, {"theme", "light"}}));
  EXPECT_TRUE(follow_ups().empty());
}

// The key is compared exactly, so "WorkspaceFolders" with a capital queues nothing. Writing an
// unchanged value still queues a sync, since the command does not compare it with the old one.
TEST_F(SettingsCommandsTest, OnlyTheWorkspaceFoldersQueueAKnowledgeBaseSync) {
  struct Case {
    std::string key;
    Strings follow_ups;
  };
  const Case cases[] = {{"workspaceFolders", {"kb_sync"}},
                        {"workspaceFolders", {"kb_sync"}},  // the same value again
                        {"WorkspaceFolders", {}},
                        {"kb_enabled", {}}};
  for (const Case& c : cases) {
    // Jobs recorded for the previous row are dropped, otherwise the second row would see two syncs
    // instead of one.
    forget_follow_ups();
    ok("set_setting", {{"key", c.key}, {"value", "[]"}});
    EXPECT_EQ(follow_ups(), c.follow_ups) << c.key;
  }
}

TEST_F(SettingsCommandsTest, CredentialsNeverReachThePage) {
  // The credential is planted with write_setting directly, because set_setting refuses such keys.
  ASSERT_TRUE(write_setting(workspace().db(), "sync.secret.passphrase", "hunter2").ok());
  Json settings = ok("get_settings");
  EXPECT_FALSE(settings.contains("sync.secret.passphrase"));
  // The whole answer is searched for the value, which also catches it under some other key.
  EXPECT_EQ(to_json_text(settings).find("hunter2"), std::string::npos);

  EXPECT_EQ(error("set_setting", {{"key", "sync.secret.passphrase"}, {"value", "other"}}),
            "Validation error: Credential settings cannot be written here: "
            "sync.secret.passphrase");
  // The refusal must come before the write: the old passphrase is unchanged here, and the key that
  // never existed is still absent below.
  EXPECT_EQ(read_setting(workspace().db(), "sync.secret.passphrase").value(), "hunter2");
  EXPECT_EQ(error("set_setting", {{"key", "sync.secret.serverToken"}, {"value", "t"}}),
            "Validation error: Credential settings cannot be written here: "
            "sync.secret.serverToken");
  EXPECT_FALSE(read_setting(workspace().db(), "sync.secret.serverToken").value().has_value());
}

TEST_F(SettingsCommandsTest, TheAssistantKeyStaysInTheBackEnd) {
  const std::string dots = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";
  // Reads the configuration with its key joined back in, unlike the masked form get_settings
  // gives. The dereference needs a stored configuration, so call this after set.
  auto stored = [&] { return *read_ai_config(workspace().db()).value(); };
  auto set = [&](const std::string& value) {
    EXPECT_EQ(ok("set_setting", {{"key", "ai.config"}, {"value", value}}), nullptr) << value;
  };
  set(R"({"enabled":true,"apiKey":"sk-secret","model":"m"})");
  // The key was sent between "enabled" and "model" but comes back last, because it is taken out
  // for storage and added again on reading. The page sees eight bullets in its place.
  EXPECT_EQ(ok("get_settings")["ai.config"],
            R"({"enabled":true,"model":"m","apiKey":")" + dots + R"("})");
  // The key is a credential: the workspace file keeps the rest of the configuration only.
  EXPECT_EQ(*read_setting(workspace().db(), "ai.config").value(),
            R"({"enabled":true,"model":"m"})");
  EXPECT_EQ(*read_setting(workspace().db(), "ai.secret.apiKey").value(), "sk-secret");
  struct Case {
    std::string sent;
    std::string stored;
  };
  // Each row starts from the key the row before it left. Bullets or a missing apiKey keep
  // "sk-secret", a new text replaces it, and an empty text clears it. After that clearing, bullets
  // have no key to stand for, so the field is dropped and {} remains.
  const Case cases[] = {
      {R"({"enabled":false,"apiKey":")" + dots + R"("})",
       R"({"enabled":false,"apiKey":"sk-secret"})"},
      {R"({"model":"n"})", R"({"model":"n","apiKey":"sk-secret"})"},
      {R"({"apiKey":"sk-new"})", R"({"apiKey":"sk-new"})"},
      {R"({"apiKey":""})", R"({"apiKey":""})"},
      {R"({"apiKey":")" + dots + R"("})", R"({})"},  // nothing left to keep
      {"not json", "not json"},
      {R"({"apiKey":1})", R"({"apiKey":1})"},
  };
  for (const Case& c : cases) {
    set(c.sent);
    EXPECT_EQ(stored(), c.stored) << c.sent;
  }
  // A damaged value is never shown: it may hold a key.
  EXPECT_EQ(ok("get_settings")["ai.config"], "");
  set(R"({"apiKey":""})");
  EXPECT_EQ(ok("get_settings")["ai.config"], R"({"apiKey":""})");
}

// A secret store that answers nothing, as a keyring and a credentials folder that both fail.
class FailingSecretStore final : public SecretStore {
 public:
  // An error differs from an empty optional, which would mean that no key is stored. The error
  // sends settings_json to the branch that reports the reason beside the configuration.
  Result<std::optional<std::string>> read(std::string_view, std::string_view) override {
    return AppError::plain("密钥环不可用：no service");
  }
  Status write(std::string_view, std::string_view, std::string_view) override {
    return AppError::plain("密钥环不可用：no service");
  }
  Status remove(std::string_view, std::string_view) override {
    return AppError::plain("密钥环不可用：no service");
  }
};

TEST_F(SettingsCommandsTest, AnUnreadableKeyLeavesTheOtherSettingsReadable) {
  // The key is stored while the store still works, since the failing one would refuse the write.
  ok("set_setting", {{"key", "ai.config"}, {"value", R"({"enabled":true,"apiKey":"sk-1"})"}});
  ok("set_setting", {{"key", "appLock"}, {"value", "{\"v\":1}"}});
  use_secret_store(std::make_shared<FailingSecretStore>());
  Json settings = ok("get_settings");
  // The working store is put back before the checks, so later reads of credentials do not meet the
  // failing one.
  use_secret_store(make_memory_secret_store());
  EXPECT_EQ(settings["appLock"], "{\"v\":1}");
  // The key field is empty rather than masked, and apiKeyError carries the store's message
  // unchanged.
  EXPECT_EQ(settings["ai.config"],
            R"({"enabled":true,"apiKey":"","apiKeyError":"密钥环不可用：no service"})");
}

TEST_F(SettingsCommandsTest, ArgumentErrorsNameTheKey) {
  EXPECT_EQ(error("set_setting", {{"key", "theme"}}),
            "invalid args `value` for command `set_setting`: command set_setting missing required "
            "key value");
  // set_setting decodes the key before the value, so a bad key is reported even when the value is
  // good.
  EXPECT_EQ(error("set_setting", {{"key", 1}, {"value", "v"}}),
            "invalid args `key` for command `set_setting`: invalid type: integer `1`, expected a "
            "string");
}

}  // namespace
}  // namespace quirlo::testing
