/*
 * Runs the block write commands through the dispatcher against a test workspace, then compares
 * three things: the command's JSON answer, the stored rows and the follow-ups recorded. The
 * fixture's helpers send one upsert or one whole-page save, and the tests read the database
 * directly to see what was really written. Many tests first overwrite the time columns with marker
 * words such as 'before', so that a row or page the command touched can be told from one it left
 * alone. The recorded follow-ups pile up over a test, so they are forgotten after the setup
 * wherever a later check lists them exactly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "commands/content_test_support.h"
#include "db/blocks.h"
#include "db/pages.h"

namespace quirlo::testing {
namespace {

using Strings = std::vector<std::string>;

// Wraps the commands under test so that a test body holds just the block JSON; upsert and save go
// through ok, for calls meant to succeed, while failing calls use error directly.
class BlockCommandsTest : public ContentCommandsTest {
 protected:
  Json upsert(Json block) { return ok("upsert_block", Json{{"block", std::move(block)}}); }
  // Sends no base state, so the save replaces the page without a merge and answers with the bare
  // array of blocks written, not with the object that holds "blocks", "updatedAt" and "merged".
  Json save(const std::string& page_id, Json blocks) {
    return ok("save_page_blocks", Json{{"pageId", page_id}, {"blocks", std::move(blocks)}});
  }
  // Counts links going out of the page; links from other pages to it are not included.
  int64_t links(const std::string& source) {
    return count("SELECT COUNT(*) FROM page_links WHERE source_page_id = ?1", source);
  }
};

// An id that is null, empty or nothing but white space gets a generated one, and any other is
// trimmed before the lookup, so padded and bare spellings reach the same row.
TEST_F(BlockCommandsTest, UpsertResolvesTheBlockId) {
  std::string page = workspace().add_page("Inbox");
  struct Case {
    Json id;
    std::string stored;  // empty: a fresh UUID
  };
  // U+3000 is the ideographic space: trimming must know Unicode white space, or the third id would
  // be stored as it stands.
  const Case cases[] = {{nullptr, ""}, {"", ""}, {"  \u3000", ""}, {" block-1 ", "block-1"}};
  for (const Case& c : cases) {
    Json block = upsert({{"id", c.id}, {"pageId", page}, {"blockType", "paragraph"}});
    std::string id = block["id"];
    if (c.stored.empty()) {
      // A UUID in text form is 36 characters, 32 hex digits and 4 hyphens; its value differs on
      // each run, so the length is what can be checked.
      EXPECT_EQ(id.size(), 36u) << c.id;
    } else {
      EXPECT_EQ(id, c.stored);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM blocks WHERE id = ?1", id), 1);
  }
  // The bare id now names the block stored from " block-1 ".
  upsert({{"id", "block-1"}, {"pageId", page}, {"blockType", "heading1"}});
  // The second upsert found the row and took the UPDATE branch; an INSERT would have failed on the
  // id already there.
  EXPECT_EQ(text("SELECT block_type FROM blocks WHERE id = 'block-1'"), "heading1");
}

// The type, content and sort order go in as sent, but the plain text is worked out from the
// block's type and its other fields.
TEST_F(BlockCommandsTest, UpsertStoresValuesAsGiven) {
  std::string page = workspace().add_page("Notes");
  struct Case {
    Json input;
    std::string plain_text;
    int64_t sort_order;
  };
  // The plain text comes from the content without its tags, also when the one sent is blank ("   "
  // gives "x"). Code takes its content even over a different plain text, and a bookmark joins its
  // trimmed title and its url into "Site u". A sort order left out stays 0 here, since a single
  // upsert has no list position to put in its place.
  const Case cases[] = {
      {{{"blockType", "paragraph"}, {"content", "<b>Hi</b>"}}, "Hi", 0},
      {{{"blockType", "paragraph"},
        {"content", "<i>x</i>"},
        {"plainText", "   "},
        {"sortOrder", 7}},
       "x",
       7},
      {{{"blockType", "code"}, {"content", "let a;"}, {"plainText", "other"}}, "let a;", 0},
      {{{"blockType", "bookmark"}, {"props", {{"bookmarkTitle", " Site "}, {"url", "u"}}}},
       "Site u",
       0},
  };
  for (const Case& c : cases) {
    Json input = c.input;
    input["pageId"] = page;
    Json block = upsert(input);
    EXPECT_EQ(block["plainText"], c.plain_text) << input;
    EXPECT_EQ(block["sortOrder"], c.sort_order) << input;
    // The answer is read back from the row, but the column is checked as well because links and
    // search work from stored text.
    EXPECT_EQ(text("SELECT plain_text FROM blocks WHERE id = ?1", block["id"]), c.plain_text);
  }
}

TEST_F(BlockCommandsTest, UpsertOfAnExistingBlockKeepsItsCreationTime) {
  std::string page = workspace().add_page("Notes");
  std::string id = workspace().add_block(page, "paragraph", "old", "old");
  // An old fixed time makes a creation time rewritten by the upsert show up; a time from the same
  // moment could pass for the new one.
  exec("UPDATE blocks SET created_at = '2020-01-01T00:00:00+00:00'");

  Json block =
      upsert({{"id", id}, {"pageId", page}, {"blockType", "paragraph"}, {"content", "new"}});
  EXPECT_EQ(block["createdAt"], "2020-01-01T00:00:00+00:00");
  EXPECT_EQ(block["content"], "new");
  // One timestamp is taken per upsert and used for both the block and its page, so the two are
  // equal to the last digit.
  EXPECT_EQ(block["updatedAt"], page_updated_at(page));
  EXPECT_NE(block["updatedAt"], "2020-01-01T00:00:00+00:00");
}

// An upsert with a known id and another page id moves the block. Both pages need their links
// rebuilt: the new one gains the link and the old one must lose it.
TEST_F(BlockCommandsTest, MovingABlockRebuildsTheLinksOfBothPages) {
  std::string target = workspace().add_page("Target");
  std::string from = workspace().add_page("From");
  std::string to = workspace().add_page("To");
  Json block =
      upsert({{"pageId", from}, {"blockType", "paragraph"}, {"plainText", "see [[Target]]"}});
  ASSERT_EQ(links(from), 1);
  // Read after the first upsert, which touched this page itself, so that a later difference could
  // come from the move alone.
  const std::string from_updated = page_updated_at(from);
  forget_follow_ups();

  upsert({{"id", block["id"]},
          {"pageId", to},
          {"blockType", "paragraph"},
          {"plainText", "see [[Target]]"}});
  EXPECT_EQ(links(from), 0);
  EXPECT_EQ(links(to), 1);
  // The page the block left has its links rebuilt but is not touched, and the follow-ups below
  // name the new page alone.
  EXPECT_EQ(page_updated_at(from), from_updated);
  EXPECT_EQ(follow_ups(), (Strings{"mirror_page:" + to, "kb_index:" + to}));
}

// Deleting an unknown id is no error: it answers null and still asks for a knowledge base sync,
// but has no page to touch, relink or mirror.
TEST_F(BlockCommandsTest, DeleteTouchesAndRelinksOnlyWhenTheBlockExisted) {
  std::string target = workspace().add_page("Target");
  std::string page = workspace().add_page("Page");
  std::string id = workspace().add_block(page, "paragraph", "", "[[Target]]");
  exec("UPDATE pages SET updated_at = 'before'");
  // Gives each page a link to itself that no block's text backs. The count can reach 0 at the end
  // only if the delete rebuilt the page's links.
  exec("INSERT INTO page_links (source_page_id, target_page_id) SELECT id, id FROM pages");
  forget_follow_ups();

  EXPECT_EQ(ok("delete_block", {{"id", "missing"}}), nullptr);
  EXPECT_EQ(follow_ups(), Strings{"kb_sync"});
  EXPECT_EQ(page_updated_at(page), "before");

  forget_follow_ups();
  EXPECT_EQ(ok("delete_block", {{"id", id}}), nullptr);
  EXPECT_EQ(follow_ups(), (Strings{"mirror_page:" + page, "kb_sync"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM blocks WHERE page_id = ?1", page), 0);
  EXPECT_NE(page_updated_at(page), "before");
  EXPECT_EQ(links(page), 0);
}

// Follow-ups belong to a committed edit, so a write that fails must leave neither rows nor
// follow-ups behind.
TEST_F(BlockCommandsTest, FailedWritesRunNoFollowUp) {
  // Nothing looks the page up before the insert here; the foreign key from blocks to pages is what
  // refuses it.
  EXPECT_EQ(error("upsert_block", {{"block", {{"pageId", "nope"}, {"blockType", "paragraph"}}}}),
            "SQLite error: FOREIGN KEY constraint failed");
  // With an empty list no insert would trip the foreign key, so the refusal has to come from the
  // page lookup at the start of the save.
  EXPECT_EQ(error("save_page_blocks", {{"pageId", "nope"}, {"blocks", Json::array()}}),
            "Not found: Page not found: nope");
  EXPECT_TRUE(follow_ups().empty());
  EXPECT_EQ(count("SELECT COUNT(*) FROM blocks"), 0);
}

// Arguments are decoded before the edit starts, so these calls fail without the page "p" having to
// exist and without any follow-up.
TEST_F(BlockCommandsTest, ArgumentErrorsNameTheKey) {
  struct Case {
    const char* command;
    const char* args;
    const char* text;
  };
  // A key missing from the call itself is reported under its own name, while a field missing
  // inside a block or a list item is reported under the argument that holds it, `block` or
  // `blocks`.
  const Case cases[] = {
      {"upsert_block", R"({"block":{"blockType":"paragraph"}})",
       "invalid args `block` for command `upsert_block`: missing field `pageId`"},
      {"upsert_block", R"({"block":"x"})",
       "invalid args `block` for command `upsert_block`: invalid type: string \"x\", expected "
       "struct UpsertBlockInput"},
      {"upsert_block", R"({"block":{"pageId":"p","blockType":"paragraph","sortOrder":1.5}})",
       "invalid args `block` for command `upsert_block`: invalid type: floating point `1.5`, "
       "expected i64"},
      {"delete_block", R"({"id":5})",
       "invalid args `id` for command `delete_block`: invalid type: integer `5`, expected a "
       "string"},
      {"save_page_blocks", R"({"blocks":[]})",
       "invalid args `pageId` for command `save_page_blocks`: command save_page_blocks missing "
       "required key pageId"},
      {"save_page_blocks", R"({"pageId":"p","blocks":[{"id":"a"}]})",
       "invalid args `blocks` for command `save_page_blocks`: missing field `blockType`"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error(c.command, parse_json(c.args).value()), c.text) << c.args;
  }
  EXPECT_TRUE(follow_ups().empty());
}

// A sort order of 0 means "not given" in a save and becomes the item's place in the list, counted
// from 0; other values are stored as sent, even when that puts items in another order than the
// list's.
TEST_F(BlockCommandsTest, SaveNumbersOnlyZeroSortOrders) {
  std::string page = workspace().add_page("Page");
  struct Case {
    std::vector<int64_t> sent;
    std::vector<int64_t> stored;  // by place in the list sent
    Strings page_order;
  };
  // In the second case b1 is sent 0 at place 1 and stores 1, so it comes before b0 with 5. In the
  // third, b2 at place 2 stores 2 and comes before b1 with 3 and b0 with 9.
  const Case cases[] = {{{0, 0, 0}, {0, 1, 2}, {"b0", "b1", "b2"}},
                        {{5, 0, 7}, {5, 1, 7}, {"b1", "b0", "b2"}},
                        {{9, 3, 0}, {9, 3, 2}, {"b2", "b1", "b0"}}};
  for (const Case& c : cases) {
    Json blocks = Json::array();
    for (size_t i = 0; i < c.sent.size(); ++i) {
      blocks.push_back(
          {{"id", "b" + std::to_string(i)}, {"blockType", "paragraph"}, {"sortOrder", c.sent[i]}});
    }
    // The ids are the same in each case, so the first save inserts the rows and the later ones
    // move them: b0 goes from 0 to 5 to 9.
    save(page, blocks);
    Strings page_order;
    const std::vector<Block> stored = list_page_blocks(workspace().conn(), page).value();
    for (const Block& block : stored) page_order.push_back(block.id);
    EXPECT_EQ(page_order, c.page_order);
    for (size_t i = 0; i < c.sent.size(); ++i) {
      std::string id = "b" + std::to_string(i);
      EXPECT_EQ(count("SELECT sort_order FROM blocks WHERE id = ?1", id), c.stored[i]) << id;
    }
  }
}

// The list sends the newer block first, yet the answer starts with the older one: within a shared
// sort order the creation time decides, not the place in the list.
TEST_F(BlockCommandsTest, EqualSortOrdersReadBackByCreationTime) {
  std::string page = workspace().add_page("Page");
  std::string older = workspace().add_block(page, "paragraph", "", "older", "{}", 4);
  exec("UPDATE blocks SET created_at = '2020-01-01T00:00:00+00:00'");
  Json saved =
      save(page, Json::array({{{"id", "newer"}, {"blockType", "paragraph"}, {"sortOrder", 4}},
                              {{"id", older}, {"blockType", "paragraph"}, {"sortOrder", 4}}}));
  // Both blocks are answered because both were written: "newer" is inserted, and the older one is
  // sent without the plain text it had, which counts as a change.
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[0]["id"], older);
  EXPECT_EQ(saved[1]["id"], "newer");
}

// A save updates a block the page already has and inserts the others, so the first keeps its
// creation time while the blank id and the unknown id start with the time of the save.
TEST_F(BlockCommandsTest, SaveKeepsCreationTimesOfThePagesOwnBlocks) {
  std::string page = workspace().add_page("Page");
  std::string kept = workspace().add_block(page, "paragraph", "a", "a");
  exec("UPDATE blocks SET created_at = '2020-01-01T00:00:00+00:00'");

  Json saved = save(page, Json::array({{{"id", kept}, {"blockType", "heading1"}, {"content", "A"}},
                                       {{"id", " "}, {"blockType", "paragraph"}},
                                       {{"id", "new-id"}, {"blockType", "paragraph"}}}));
  ASSERT_EQ(saved.size(), 3u);
  const std::string now = page_updated_at(page);
  EXPECT_EQ(saved[0]["id"], kept);
  EXPECT_EQ(saved[0]["createdAt"], "2020-01-01T00:00:00+00:00");
  EXPECT_EQ(saved[0]["blockType"], "heading1");
  EXPECT_EQ(saved[1]["id"].get<std::string>().size(), 36u);
  // The save uses a single timestamp for its inserts, its updates and the page, which lets block
  // times be compared with the page's for equality.
  EXPECT_EQ(saved[1]["createdAt"], now);
  EXPECT_EQ(saved[2]["id"], "new-id");
  for (const Json& block : saved) EXPECT_EQ(block["updatedAt"], now);
}

// One save holds every kind of item: a unchanged, b with new text, c left out and so deleted, d
// new, and e moved from 4 to 9 with its text as it was.
TEST_F(BlockCommandsTest, SaveWritesOnlyTheBlocksThatChanged) {
  std::string page = workspace().add_page("Page");
  auto item = [](const char* id, const char* text, int64_t order) {
    return Json{{"id", id}, {"blockType", "paragraph"}, {"content", text}, {"sortOrder", order}};
  };
  save(page, Json::array({item("a", "alpha", 1), item("b", "bravo", 2), item("c", "charlie", 3),
                          item("e", "echo", 4)}));
  // Marks the stored rows, so that a row still showing 'before' was not written as an edit.
  exec("UPDATE blocks SET created_at = 'old', updated_at = 'before'");

  Json saved = save(page, Json::array({item("a", "alpha", 1), item("b", "bravissimo", 2),
                                       item("d", "delta", 5), item("e", "echo", 9)}));
  const std::string now = page_updated_at(page);
  Strings order;
  for (const Json& block : saved) order.push_back(block["id"]);
  // What was written, in the page's order: a block only moved keeps its time and is not answered.
  EXPECT_EQ(order, (Strings{"b", "d"}));
  struct Case {
    const char* id;
    const char* created_at;
    std::string updated_at;
  };
  const Case cases[] = {
      {"a", "old", "before"}, {"b", "old", now}, {"d", now.c_str(), now}, {"e", "old", "before"}};
  for (const Case& c : cases) {
    EXPECT_EQ(text("SELECT created_at FROM blocks WHERE id = ?1", c.id), c.created_at) << c.id;
    EXPECT_EQ(text("SELECT updated_at FROM blocks WHERE id = ?1", c.id), c.updated_at) << c.id;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM blocks WHERE id = 'c'"), 0);

  // The full-text index holds each block once, with its newest text.
  EXPECT_EQ(count("SELECT COUNT(*) FROM blocks_fts"), 4);
  // Of the four first blocks c is gone and d has come, which leaves four again. More rows would
  // mean that the update of b or the delete of c left its old entry in the index.
  EXPECT_EQ(count("SELECT COUNT(*) FROM blocks_fts_rows"), 4);
  const std::pair<const char*, int64_t> words[] = {{"alpha", 1},   {"bravo", 0}, {"bravissimo", 1},
                                                   {"charlie", 0}, {"delta", 1}, {"echo", 1}};
  for (const auto& [word, hits] : words) {
    EXPECT_EQ(count("SELECT COUNT(*) FROM blocks_fts WHERE blocks_fts MATCH ?1", word), hits)
        << word;
  }
}

// A save that only changes blocks answers from the page it read before writing; after every kind
// of save the answer is each block it wrote, as stored, in the page's order, and nothing else.
TEST_F(BlockCommandsTest, SaveAnswersTheBlocksItWroteAsStored) {
  std::string page = workspace().add_page("Page");
  auto item = [](const char* id, const std::string& text, int64_t order, Json props = {}) {
    Json block = {{"id", id}, {"blockType", "paragraph"}, {"content", text}, {"sortOrder", order}};
    if (!props.is_null()) block["props"] = std::move(props);
    return block;
  };
  // The block that links to its own page keeps link rebuilding in play through the steps, and the
  // props on c give the later steps something to compare.
  Json list = Json::array({item("a", "alpha [[Page]]", 1), item("b", "<b>bravo</b>", 2),
                           item("c", "charlie", 3, {{"checked", true}}), item("d", "delta", 4)});
  struct Step {
    const char* what;
    std::function<void()> change;  // of the list or of the stored rows
    Strings written;
  };
  // The steps build on each other, as both the list and the stored rows carry over. In the last
  // ones, a sent with 0 takes place 0 and moves from 7 to 0, and the block without an id lands at
  // place 3, sharing sort order 3 with c.
  const Step steps[] = {
      {"first save", [] {}, {"a", "b", "c", "d"}},
      {"one block's text", [&] { list[1]["content"] = "bravissimo \u0001 \"q\""; }, {"b"}},
      {"props stored in another spelling",
       [&] { exec("UPDATE blocks SET props_json = '{ \"checked\" : true }' WHERE id = 'c'"); },
       {"c"}},
      {"props changed",
       [&] {
         list[2]["props"] = {{"checked", false}, {"language", "c"}};
       },
       {"c"}},
      {"two blocks sharing a sort order, created in the other order than stored",
       [&] {
         // Stored and sent orders are both 9, so nothing counts as moved and the answer is built
         // without reading the page again. It must still put d, created at '1', before a, created
         // at '2'.
         exec(
             "UPDATE blocks SET sort_order = 9, created_at = CASE id WHEN 'a' THEN '2' ELSE '1' "
             "END WHERE id IN ('a', 'd')");
         list[0]["sortOrder"] = 9;
         list[3]["sortOrder"] = 9;
         list[0]["content"] = "alpha again [[Page]]";
         list[3]["content"] = "delta again";
       },
       {"d", "a"}},
      {"blocks tied in the order",
       [&] {
         // With the creation times equal too, the save can't tell the order from the rows it read,
         // so this step makes it read the page again after writing.
         exec("UPDATE blocks SET sort_order = 7, created_at = 'same' WHERE id IN ('a', 'd')");
         list[0]["sortOrder"] = 7;
         list[3]["sortOrder"] = 7;
         list[3]["content"] = "delta tied";
       },
       {"d"}},
      {"reordered: a move alone is no edit", [&] { list[0]["sortOrder"] = 0; }, {}},
      {"a block removed", [&] { list.erase(list.begin() + 1); }, {}},
      {"nothing changed", [] {}, {}},
      {"a block added without an id", [&] { list.push_back(item("", "new", 0)); }, {"new id"}},
  };
  for (const Step& step : steps) {
    step.change();
    // Runs after the step's own change and before the save, so any other time found afterwards was
    // set by this save.
    exec("UPDATE blocks SET updated_at = 'before'");
    Json saved = save(page, list);
    Json expected = Json::array();
    Strings written;
    const std::vector<Block> stored = list_page_blocks(workspace().conn(), page).value();
    for (const Block& block : stored) {
      if (block.updated_at == "before") continue;
      expected.push_back(block_to_json(block));
      // The test's own ids are one letter long; a longer one was generated and can't be known
      // beforehand, so it is given a fixed name.
      written.push_back(block.id.size() == 1 ? block.id : "new id");
    }
    // Compares whole blocks, times and props included: an answer put together from the sent texts
    // must equal what a fresh read of the rows gives.
    EXPECT_EQ(saved, expected) << step.what;
    EXPECT_EQ(written, step.written) << step.what;
  }
}

// Each item is matched to its own stored block by id, however the list is ordered: a block
// moved, removed, changed or added among unchanged ones is stored exactly as sent, and only
// those are written (a moved one only in its place).
TEST_F(BlockCommandsTest, SaveStoresEachItemAsSentAmongUnchangedBlocks) {
  std::string page = workspace().add_page("Page");
  std::string target = workspace().add_page("Target");
  auto item = [](const std::string& id, const std::string& text, int64_t order) {
    return Json{{"id", id}, {"blockType", "paragraph"}, {"content", text}, {"sortOrder", order}};
  };
  Json list = Json::array();
  for (int i = 1; i <= 12; ++i) {
    list.push_back(item("b" + std::to_string(i), "text " + std::to_string(i), i));
  }
  // This is b3, which the second save leaves unchanged. Its link must survive all the same,
  // because the page's links are rebuilt from the whole page and not just from the blocks written.
  list[2]["content"] = "see [[Target]]";
  save(page, list);
  exec("UPDATE blocks SET updated_at = 'before'");

  list[4]["sortOrder"] = 6;  // b5 and b6 change places
  list[5]["sortOrder"] = 5;
  list[8]["content"] = "text 9 changed";
  list.erase(list.begin() + 10);  // b11
  // Shares sort order 8 with b8, which the first save created, so the newer block comes right
  // after it.
  list.push_back(item("new", "text new", 8));
  // Sent in another order than the page's: places come from the sort orders.
  std::reverse(list.begin(), list.end());
  Json saved = save(page, list);

  const Strings page_order = {"b1", "b2", "b3",  "b4", "b6",  "b5",
                              "b7", "b8", "new", "b9", "b10", "b12"};
  Strings stored_order;
  Strings rewritten;
  const std::vector<Block> stored = list_page_blocks(workspace().conn(), page).value();
  for (const Block& block : stored) {
    stored_order.push_back(block.id);
    if (block.updated_at != "before") rewritten.push_back(block.id);
    const Json& sent =
        *std::find_if(list.begin(), list.end(), [&](const Json& i) { return i["id"] == block.id; });
    EXPECT_EQ(block.content, sent["content"]) << block.id;
    EXPECT_EQ(block.sort_order, sent["sortOrder"]) << block.id;
  }
  EXPECT_EQ(stored_order, page_order);
  // b5 and b6 only moved: they keep their times.
  EXPECT_EQ(rewritten, (Strings{"new", "b9"}));
  Strings answered;
  for (const Json& block : saved) answered.push_back(block["id"]);
  EXPECT_EQ(answered, rewritten);
  EXPECT_EQ(text("SELECT target_page_id FROM page_links WHERE source_page_id = ?1", page), target);
  EXPECT_EQ(text("SELECT excerpt FROM page_links WHERE source_page_id = ?1", page),
            "see [[Target]]");
}

// A save is all or nothing: an item that fails late in the list undoes the writes made for the
// items before it.
TEST_F(BlockCommandsTest, ABadItemLeavesThePageAsItWas) {
  std::string page = workspace().add_page("Page");
  std::string other = workspace().add_page("Other");
  std::string foreign = workspace().add_block(other, "paragraph", "x", "x");
  std::string own = workspace().add_block(page, "paragraph", "own", "own");
  const std::string before = page_updated_at(page);

  // A block of another page isn't found among this page's rows, so it goes to the insert and meets
  // its own id there. Of two items with one id, the first takes the stored row or is inserted, and
  // the second is refused by the insert.
  const Json bad_lists[] = {
      Json::array({{{"id", own}, {"blockType", "paragraph"}},
                   {{"id", foreign}, {"blockType", "paragraph"}}}),
      Json::array({{{"id", "twice"}, {"blockType", "paragraph"}},
                   {{"id", "twice"}, {"blockType", "paragraph"}}}),
      Json::array({{{"id", own}, {"blockType", "paragraph"}, {"content", "own"}},
                   {{"id", own}, {"blockType", "paragraph"}, {"content", "own"}}}),
  };
  for (const Json& blocks : bad_lists) {
    std::string text = error("save_page_blocks", {{"pageId", page}, {"blocks", blocks}});
    EXPECT_EQ(text, "SQLite error: UNIQUE constraint failed: blocks.id");
    // In the second list the first "twice" is inserted before its copy fails; a count of 2 would
    // mean that row had stayed.
    EXPECT_EQ(count("SELECT COUNT(*) FROM blocks WHERE page_id = ?1", page), 1);
    EXPECT_EQ(page_updated_at(page), before);
  }
  EXPECT_TRUE(follow_ups().empty());
}

// An empty list is a valid save, not a missing argument: no item claims the stored block, so it is
// deleted, and the links are rebuilt from no texts at all.
TEST_F(BlockCommandsTest, SaveOfAnEmptyListClearsBlocksAndLinks) {
  workspace().add_page("Target");
  std::string page = workspace().add_page("Page", "", true);  // trashed pages save too
  save(page, Json::array({{{"blockType", "paragraph"}, {"plainText", "[[Target]]"}}}));
  ASSERT_EQ(links(page), 1);

  EXPECT_EQ(save(page, Json::array()), Json::array());
  EXPECT_EQ(links(page), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM blocks"), 0);
}

// The version is recorded before the edit begins, so its snapshot holds the page as it was. The
// item has no id, so the save adds a new block and removes the old one.
TEST_F(BlockCommandsTest, SaveRecordsTheEditVersionFirstAndFollowsUpAfterTheCommit) {
  std::string page = workspace().add_page("Page");
  workspace().add_block(page, "paragraph", "before", "before");

  save(page, Json::array({{{"blockType", "paragraph"}, {"content", "after"}}}));
  // A save asks for the delayed mirror, where an upsert or a delete asks for the immediate one, so
  // that a burst of saves writes the page's file once.
  EXPECT_EQ(follow_ups(), (Strings{"mirror_soon:" + page, "kb_index:" + page}));
  ASSERT_EQ(count("SELECT COUNT(*) FROM page_versions WHERE page_id = ?1", page), 1);
  EXPECT_EQ(text("SELECT reason FROM page_versions"), "edit");
  std::string snapshot = text("SELECT snapshot_json FROM page_versions").value();
  EXPECT_NE(snapshot.find("\"before\""), std::string::npos);
  EXPECT_EQ(snapshot.find("\"after\""), std::string::npos);
}

}  // namespace
}  // namespace quirlo::testing
