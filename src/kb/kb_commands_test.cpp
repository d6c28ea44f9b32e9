/*
 * Calls the knowledge-base commands by name with JSON arguments and checks the JSON answers, the
 * exact error texts and the stored settings. The fixture registers only these commands. The
 * knowledge base starts switched off, so a test that needs an index adds its pages and then calls
 * kb_set_enabled, whose pass has finished by the time it answers. Pages added after that call are
 * not in the index until another pass runs.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "kb/kb.h"
#include "kb/store.h"
#include "support/command_test.h"

namespace quirlo::testing {
namespace {

using Strings = std::vector<std::string>;

// Returns the keys in the object's own order, so comparing them with the lists below checks the
// order of the fields as well as their names.
Strings keys(const Json& object) {
  Strings out;
  for (const auto& [key, value] : object.items()) out.push_back(key);
  return out;
}

const Strings kStatusKeys = {"enabled",     "includeFolders", "showRelatedPanel", "dbPath",
                             "dbExists",    "dbSizeBytes",    "sourceCount",      "eventCount",
                             "entityCount", "indexing",       "lastIndexedAt",    "lastError"};
const Strings kHitKeys = {"eventId", "sourceId",  "sourceKind",     "refId",     "title",
                          "icon",    "rootName",  "blockId",        "lineStart", "headingPath",
                          "snippet", "matchKind", "sharedEntities", "score",     "eventTime"};

// Pages are written straight into the workspace, without a command, so adding one does not index
// it.
class KbCommandsTest : public CommandTest {
 protected:
  KbCommandsTest()
      : CommandTest(
            [](Dispatcher& dispatcher, WorkspaceHooks&) { register_kb_commands(dispatcher); }) {}

  std::string page(const std::string& title, const std::string& text) {
    std::string id = workspace().add_page(title);
    workspace().add_block(id, "paragraph", "<p>" + text + "</p>", text);
    return id;
  }
  std::filesystem::path index_path() { return workspace().data_dir() / kKbIndexFileName; }
};

// Follows one index file through its states: absent, built, closed but kept, and deleted. Each
// step relies on the one before it.
TEST_F(KbCommandsTest, SwitchingOnIndexesAndOffKeepsOrPurgesTheFile) {
  page("Rust 笔记", "借用检查器 borrow checker #rust");
  Json off = ok("kb_get_status");
  EXPECT_EQ(keys(off), kStatusKeys);
  EXPECT_EQ(off["enabled"], false);
  // Asking for the status while off must not create the file.
  EXPECT_EQ(off["dbExists"], false);

  Json on = ok("kb_set_enabled", {{"enabled", true}});
  EXPECT_EQ(keys(on), kStatusKeys);
  EXPECT_EQ(on["enabled"], true);
  EXPECT_EQ(on["sourceCount"], 1);
  EXPECT_EQ(on["indexing"], false);
  EXPECT_TRUE(on["lastIndexedAt"].is_string());
  EXPECT_EQ(text("SELECT value FROM app_settings WHERE key = 'kb_enabled'"), "true");

  // purgeIndex is left out and defaults to false, so the file stays on disk. The count still reads
  // 0, since a switched-off index is not consulted.
  Json kept = ok("kb_set_enabled", {{"enabled", false}});
  EXPECT_EQ(kept["enabled"], false);
  EXPECT_EQ(kept["dbExists"], true);
  EXPECT_EQ(kept["sourceCount"], 0);

  Json purged = ok("kb_purge_index");
  EXPECT_EQ(purged["dbExists"], false);
  EXPECT_EQ(purged["dbSizeBytes"], 0);
  EXPECT_EQ(purged["lastIndexedAt"], nullptr);
  // The side files have to go too, because the write-ahead log can hold page text of its own.
  for (const char* suffix : {"", "-wal", "-shm"}) {
    EXPECT_FALSE(std::filesystem::exists(index_path().string() + suffix)) << suffix;
  }
  EXPECT_EQ(ok("kb_purge_index")["dbExists"], false);  // nothing left: still no error
}

TEST_F(KbCommandsTest, ConfigAndRebuild) {
  // Without arguments the command changes nothing and simply answers with the status, which shows
  // that folders are included by default.
  Json unchanged = ok("kb_set_config");
  EXPECT_EQ(unchanged["includeFolders"], true);
  // An explicit null is accepted for an optional argument and raises no type error.
  Json hidden = ok("kb_set_config", {{"showRelatedPanel", false}, {"includeFolders", nullptr}});
  EXPECT_EQ(hidden["showRelatedPanel"], false);
  EXPECT_EQ(text("SELECT value FROM app_settings WHERE key = 'kb_show_related_panel'"), "false");
  EXPECT_EQ(ok("kb_rebuild_index")["enabled"], false);  // off: only the status

  ok("kb_set_enabled", {{"enabled", true}});
  // The pass run by switching on saw an empty workspace, so the count of 1 below must come from
  // the rebuild.
  page("Later", "added after");
  EXPECT_EQ(ok("kb_rebuild_index", {{"forceFull", true}})["sourceCount"], 1);
}

TEST_F(KbCommandsTest, ArgumentErrorsComeBeforeTheBody) {
  // Each case pairs with the text at the same position in expected: a missing key, a number above
  // 255, a negative number for an unsigned argument, and a missing key beside a valid optional
  // one.
  const std::pair<const char*, const char*> cases[] = {
      {"kb_set_enabled", "{}"},
      {"kb_search", R"({"query":"q","hops":300})"},
      {"kb_search", R"({"query":"q","limit":-1})"},
      {"kb_entity_events", R"({"limit":3})"},
  };
  // Neighbouring string pieces are joined by the compiler, so the commas mark off four messages,
  // not seven.
  const Strings expected = {
      "invalid args `enabled` for command `kb_set_enabled`: command kb_set_enabled missing "
      "required key enabled",
      "invalid args `hops` for command `kb_search`: invalid value: integer `300`, expected u8",
      "invalid args `limit` for command `kb_search`: invalid value: integer `-1`, expected u64",
      "invalid args `entityName` for command `kb_entity_events`: command kb_entity_events "
      "missing required key entityName"};
  Strings errors;
  for (const auto& [name, args] : cases) errors.push_back(error(name, parse_json(args).value()));
  EXPECT_EQ(errors, expected);
}

TEST_F(KbCommandsTest, ReadsAnswerEmptyWhileOff) {
  // The query comes back trimmed even though no search takes place, and the other fields keep
  // their usual shape, so callers need no special case for the switched-off state.
  Json search = ok("kb_search", {{"query", "  hello  "}});
  EXPECT_EQ(keys(search),
            (Strings{"query", "totalSources", "totalEvents", "elapsedMs", "hits", "topEntities"}));
  EXPECT_EQ(search["query"], "hello");
  EXPECT_EQ(search["totalEvents"], 0);
  Json related =
      ok("kb_related_for_context",
         {{"sourceKind", "workspace_page"}, {"refId", "x"}, {"title", "t"}, {"contentText", "c"}});
  EXPECT_EQ(keys(related), (Strings{"contextEntities", "hits", "elapsedMs"}));
  // The answer is an empty list, neither null nor an error.
  EXPECT_EQ(ok("kb_entity_events", {{"entityName", "x"}}), Json::array());
}

TEST_F(KbCommandsTest, SearchRelatedAndEntityEvents) {
  std::string a = page("Rust 笔记", "借用检查器 borrow checker #rust 生命周期");
  std::string b = page("Go 笔记", "goroutine 调度 #golang");
  std::string c = page("内存模型", "#rust 所有权 与 生命周期 ownership");
  ok("kb_set_enabled", {{"enabled", true}});

  Json search = ok("kb_search", {{"query", "borrow checker"}, {"limit", 5}});
  // Each of the three pages is one source, whether or not it matches the query.
  EXPECT_EQ(search["totalSources"], 3);
  ASSERT_FALSE(search["hits"].empty());
  const Json& top = search["hits"][0];
  EXPECT_EQ(keys(top), kHitKeys);
  EXPECT_EQ(top["refId"], a);
  EXPECT_EQ(top["matchKind"], "direct");
  EXPECT_EQ(top["lineStart"], nullptr);
  // The other "笔记" page is reached only through the shared title term.
  for (const Json& hit : search["hits"]) {
    if (hit["refId"] == b) EXPECT_EQ(hit["matchKind"], "hyperedge");
  }
  EXPECT_EQ(keys(search["topEntities"][0]), (Strings{"name", "entityType", "docFreq"}));

  // With 0 hops only direct matches count. The two characters are the start of a longer word found
  // in pages a and c but not in b, so this also checks matching inside unspaced Chinese text.
  Json chinese = ok("kb_search", {{"query", "生命"}, {"hops", 0}});
  Strings found;
  for (const Json& hit : chinese["hits"]) found.push_back(hit["refId"]);
  // Both lists are sorted because the ranking of the two pages is not what is tested here.
  std::sort(found.begin(), found.end());
  Strings expected = {a, c};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(found, expected);

  Json related = ok("kb_related_for_context", {{"sourceKind", "workspace_page"},
                                               {"refId", a},
                                               {"title", "Rust"},
                                               {"contentText", "#rust 生命周期"}});
  // Page a shares the same terms but is the context itself, so it must not be returned. Page b
  // shares neither the tag nor the Chinese term, which leaves only c.
  ASSERT_EQ(related["hits"].size(), 1u);
  EXPECT_EQ(related["hits"][0]["refId"], c);
  EXPECT_EQ(related["hits"][0]["matchKind"], "hyperedge");

  // The name is trimmed and its case ignored, so this finds "rust" in pages a and c.
  Json events = ok("kb_entity_events", {{"entityName", "  RUST "}});
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["sharedEntities"], Json::array({"rust"}));
  // By prefix: "rust" in two events and the title "rust 笔记" in one, each row on its own.
  EXPECT_EQ(ok("kb_entity_events", {{"entityName", "ru"}}).size(), 3u);
  // A single character is too short for a prefix lookup and gives an empty list, although "rust"
  // begins with it.
  EXPECT_EQ(ok("kb_entity_events", {{"entityName", "r"}}), Json::array());
}

TEST_F(KbCommandsTest, SearchNeverAnswersMoreThanTheLimit) {
  // Three pages sharing a rare tag give hop candidates; a limit of 1 still answers one hit.
  page("一", "zebra alpha #stripe");
  page("二", "zebra beta #stripe");
  page("三", "gamma #stripe");
  page("四", "delta");
  page("五", "epsilon");
  ok("kb_set_enabled", {{"enabled", true}});
  // Two pages contain the query word and the third can be reached only through the tag, so limits
  // 1, 2 and 3 fall below, at and above the number of direct matches. The check is an upper bound:
  // fewer hits pass.
  for (int limit : {1, 2, 3}) {
    Json result = ok("kb_search", {{"query", "zebra"}, {"limit", limit}});
    EXPECT_LE(result["hits"].size(), static_cast<size_t>(limit)) << limit;
  }
}

}  // namespace
}  // namespace quirlo::testing
