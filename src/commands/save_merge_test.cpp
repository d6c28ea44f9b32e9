// Two editors of one page, each saving from the stored state it last read: neither save silently
// replaces what the other wrote since.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "commands/content_test_support.h"
#include "dispatch/request_arguments.h"

namespace quirlo::testing {
namespace {

using Strings = std::vector<std::string>;

// One editor's save in short form. The case tables fill it by position, so the order of the fields
// matters there. An id in changed that is missing from blocks is a removal: blocks a and b with
// changed c takes c off the page. A block that only changes place is named in moved and not in
// changed.
struct Edit {
  Strings blocks;          // "id=content", in the page's order
  Strings changed;         // the ids the editor changed since it read the page
  Strings added = {};      // of those, the ones it added
  Strings moved = {};      // the ids it put in another place
  bool says_added = true;  // an older editor names no added blocks
};

class SaveMergeTest : public ContentCommandsTest {
 protected:
  SaveMergeTest() : page_(workspace().add_page("Shared")) {
    // This save names no base, so it replaces whatever the page holds. The page's time has to be
    // read after it, since that time stands for the state holding a, b and c.
    ok("save_page_blocks",
       Json{{"pageId", page_}, {"blocks", items({"a=one", "b=two", "c=three"})}});
    read_at_ = page_updated_at(page_);
  }

  // Builds the request's block list. No item carries a sort order, so the place in the list is all
  // that says where a block belongs. Only the first equals sign splits, so a content may hold one
  // but an id may not.
  static Json items(const Strings& blocks) {
    Json list = Json::array();
    for (const std::string& block : blocks) {
      const size_t eq = block.find('=');
      list.push_back({{"id", block.substr(0, eq)},
                      {"blockType", "paragraph"},
                      {"content", block.substr(eq + 1)},
                      {"plainText", block.substr(eq + 1)}});
    }
    return list;
  }

  // The save as the interface sends it: its request text, read by the scan.
  Json request(const std::string& base, const Edit& edit) {
    Json request{{"pageId", page_},
                 {"blocks", items(edit.blocks)},
                 {"baseUpdatedAt", base},
                 {"changedIds", edit.changed},
                 {"movedIds", edit.moved}};
    // An empty list and no list mean different things to the merge. With an empty list, a changed
    // block that is no longer stored is refused as removed elsewhere; with no list, the same block
    // is taken as new and placed.
    if (edit.says_added) request["addedIds"] = edit.added;
    return request_arguments("save_page_blocks", to_json_text(request)).value();
  }
  // For saves that must succeed; a save that must be refused hands its request to error() instead.
  Json save_from(const std::string& base, const Edit& edit) {
    return ok("save_page_blocks", request(base, edit));
  }

  // Reads the rows from the database and not from an answer, and writes them in the notation of
  // the edits, so a test can compare the page directly with the list it expects.
  Strings stored() {
    Strings rows;
    Statement stmt = workspace()
                         .conn()
                         .prepare(
                             "SELECT id, content FROM blocks WHERE page_id = ?1 "
                             "ORDER BY sort_order, created_at")
                         .value();
    stmt.bind(1, page_);
    while (stmt.step().value()) rows.push_back(stmt.text(0).value() + "=" + stmt.text(1).value());
    return rows;
  }

  std::string page_;
  std::string read_at_;  // the state both editors read
};

// Runs pairs of edits made from one base, the second arriving after the first is stored. Take the
// case moved by the second, edited by the first: the second sends c, a, n, b over stored a, b, c.
// Nothing that keeps its place comes before c, so c goes to the start; n follows a; a was not
// changed by the second, so its stored text "one A" wins over the sent "one". The result is c, a,
// n, b.
TEST_F(SaveMergeTest, TheLaterSaveKeepsWhatTheEarlierWroteOrIsRefused) {
  struct Case {
    const char* name;
    Edit first;
    Edit second;
    Strings stored;      // after both
    // An accepted second save must also report that it was merged, because in each of these cases
    // the stored page differs from what the second editor sent.
    bool second_merged;  // else refused
  };
  // The two removal conflicts are refused by different checks. A block the second edited and the
  // first removed is found among the sent items, as changed but neither stored nor added. A block
  // the second removed and the first edited is not sent at all, and is found among the stored
  // blocks by its later time.
  const Case cases[] = {
      {"different blocks",
       {{"a=one SAME-A", "b=two", "c=three"}, {"a"}},
       {{"a=one", "b=two SAME-B", "c=three"}, {"b"}},
       {"a=one SAME-A", "b=two SAME-B", "c=three"},
       true},
      {"one block",
       {{"a=one SAME-A", "b=two", "c=three"}, {"a"}},
       {{"a=one SAME-B", "b=two", "c=three"}, {"a"}},
       {"a=one SAME-A", "b=two", "c=three"},
       false},
      {"removed by the first",
       {{"a=one", "b=two"}, {"c"}},
       {{"a=one", "b=two B", "c=three"}, {"b"}},
       {"a=one", "b=two B"},
       true},
      {"added by the first",
       {{"a=one", "n=new", "b=two", "c=three"}, {"n"}, {"n"}},
       {{"a=one", "b=two", "c=three", "m=mine"}, {"m"}, {"m"}},
       {"a=one", "n=new", "b=two", "c=three", "m=mine"},
       true},
      {"added by an editor that names no added blocks",
       {{"a=one", "n=new", "b=two", "c=three"}, {"n"}, {}, {}, false},
       {{"a=one", "m=mine", "b=two", "c=three"}, {"m"}, {}, {}, false},
       {"a=one", "m=mine", "n=new", "b=two", "c=three"},
       true},
      {"inserted above the block the second edits",
       {{"n=new", "a=one", "b=two", "c=three"}, {"n"}, {"n"}},
       {{"a=one", "b=two B", "c=three"}, {"b"}},
       {"n=new", "a=one", "b=two B", "c=three"},
       true},
      {"removed above the block the second edits",
       {{"b=two", "c=three"}, {"a"}},
       {{"a=one", "b=two B", "c=three"}, {"b"}},
       {"b=two B", "c=three"},
       true},
      {"moved above the block the second edits",
       {{"c=three", "a=one", "b=two"}, {}, {}, {"c"}},
       {{"a=one", "b=two B", "c=three"}, {"b"}},
       {"c=three", "a=one", "b=two B"},
       true},
      {"the edited block moved by the first",
       {{"b=two", "c=three", "a=one"}, {}, {}, {"a"}},
       {{"a=one A", "b=two", "c=three"}, {"a"}},
       {"b=two", "c=three", "a=one A"},
       true},
      {"moved by the second, edited by the first",
       {{"a=one A", "b=two", "c=three"}, {"a"}},
       {{"c=three", "a=one", "n=new", "b=two"}, {"n"}, {"n"}, {"c"}},
       {"c=three", "a=one A", "n=new", "b=two"},
       true},
      {"edited by the second, removed by the first",
       {{"a=one", "b=two"}, {"c"}},
       {{"a=one", "b=two", "c=three B"}, {"c"}},
       {"a=one", "b=two"},
       false},
      {"removed by the second, edited by the first",
       {{"a=one", "b=two", "c=three A"}, {"c"}},
       {{"a=one", "b=two"}, {"c"}},
       {"a=one", "b=two", "c=three A"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts the page back to its three blocks, so that no case builds on the rows left by the one
    // before.
    ok("save_page_blocks",
       Json{{"pageId", page_}, {"blocks", items({"a=one", "b=two", "c=three"})}});
    // Taken once, before either save, and used for both: this is what makes the second save start
    // from a state the first has replaced.
    const std::string base = page_updated_at(page_);
    Json first = save_from(base, c.first);
    EXPECT_EQ(first["merged"], false);
    EXPECT_EQ(first["updatedAt"], page_updated_at(page_));
    if (c.second_merged) {
      Json second = save_from(base, c.second);
      EXPECT_EQ(second["merged"], true);
      EXPECT_EQ(second["updatedAt"], page_updated_at(page_));
    } else {
      const std::string refused = error("save_page_blocks", request(base, c.second));
      EXPECT_TRUE(refused.starts_with("Conflict: block ")) << refused;
    }
    // Checked after a refusal too: a refused save must leave the first editor's rows exactly as
    // they were.
    EXPECT_EQ(stored(), c.stored);
  }
}

TEST_F(SaveMergeTest, ASaveFromTheStoredStateIsWrittenAsSent) {
  // Block c is neither sent nor named as changed. A merge would keep it as a block added
  // elsewhere; here the base is still the stored state, so the page is written as sent and c goes.
  Json saved = save_from(read_at_, {{"b=two", "a=one A"}, {"a"}});
  EXPECT_EQ(saved["merged"], false);
  // Only the blocks written are answered, as before; b only moved.
  ASSERT_EQ(saved["blocks"].size(), 1u);
  EXPECT_EQ(stored(), (Strings{"b=two", "a=one A"}));
  // A change of the page alone (its title) leaves the blocks as they were: nothing to merge.
  const std::string base = page_updated_at(page_);
  exec("UPDATE pages SET updated_at = '2099-01-01T00:00:00+00:00'");
  // The page's time is now past the base, but no block's time is. Block b therefore raises no
  // conflict, and a is stored as it was sent, so the result equals the request.
  saved = save_from(base, {{"b=two B", "a=one A"}, {"b"}});
  EXPECT_EQ(saved["merged"], false);
  EXPECT_EQ(stored(), (Strings{"b=two B", "a=one A"}));
}

TEST_F(SaveMergeTest, AMoveAloneKeepsTheBlocksTimes) {
  // Marks every block with an old time. A row that still has it after the save was not stamped by
  // that save, even if its place changed: a goes from first to third and keeps it, while the
  // edited b and the new n do not.
  exec("UPDATE blocks SET updated_at = '2000-01-01T00:00:00Z'");
  save_from(read_at_, {{"n=new", "c=three", "a=one", "b=two B"}, {"n", "b"}, {"n"}, {"c"}});
  Statement stmt = workspace()
                       .conn()
                       .prepare("SELECT id FROM blocks WHERE updated_at = '2000-01-01T00:00:00Z'")
                       .value();
  Strings kept;
  while (stmt.step().value()) kept.push_back(stmt.text(0).value());
  // The query asks for no order, so the ids are sorted before they are compared.
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (Strings{"a", "c"}));
  EXPECT_EQ(stored(), (Strings{"n=new", "c=three", "a=one", "b=two B"}));
}

TEST_F(SaveMergeTest, ASaveThatNamesNoBaseReplacesThePageAsBefore) {
  save_from(read_at_, {{"a=one A", "b=two", "c=three"}, {"a"}});
  Json answer =
      ok("save_page_blocks", Json{{"pageId", page_}, {"blocks", items({"a=one", "b=two B"})}});
  // Without a base the answer is the bare list of blocks, with no merged or updatedAt around it.
  // The save also takes a back to "one" and drops c, with no conflict over the edit just stored.
  EXPECT_TRUE(answer.is_array());
  EXPECT_EQ(stored(), (Strings{"a=one", "b=two B"}));
  // The base read the long way (a request the scan does not take) gives the same merge.
  const std::string base = page_updated_at(page_);
  save_from(base, {{"a=one A", "b=two B"}, {"a"}});
  // Block a is sent with its old text but not named as changed, so the stored "one A" stays and
  // the answer reports a merge. Leaving out movedIds counts as no moves, and leaving out addedIds
  // leaves the added blocks unsaid.
  Json parsed = ok("save_page_blocks", Json{{"pageId", page_},
                                            {"blocks", items({"a=one", "b=two BB"})},
                                            {"baseUpdatedAt", base},
                                            {"changedIds", Strings{"b"}},
                                            {"extra", 1}});
  EXPECT_EQ(parsed["merged"], true);
  EXPECT_EQ(stored(), (Strings{"a=one A", "b=two BB"}));
}

}  // namespace
}  // namespace quirlo::testing
