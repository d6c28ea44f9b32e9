// The editor's save as the transports hand it over, its request text unparsed: the same rows,
// answers and errors as the same request parsed first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/registration.h"
#include "dispatch/request_arguments.h"
#include "support/command_harness.h"
#include "util/json_text.h"

namespace quirlo::testing {
namespace {

// What one save did, in a form two workspaces can be compared by. A request that fails to parse
// before the command runs has an error and no rows, so the side that reads text must also end with
// an empty page for it.
struct Outcome {
  bool ok = false;
  std::string error;
  size_t answered = 0;
  std::vector<std::string> rows;  // each stored block of the page, in its order
};

// A workspace with one page; the request's "PAGE" names it.
class SaveSide {
 public:
  SaveSide() : harness_(register_content_commands), page_(harness_.workspace().add_page("P")) {}

  Outcome save(std::string request, bool as_text) {
    // The two sides have pages of their own, so the shared request text names the page by a
    // placeholder. Every occurrence is replaced, as one request names the page twice. The search
    // restarts from the front each time, so a page id must not contain the placeholder itself.
    for (size_t at = request.find("PAGE"); at != std::string::npos; at = request.find("PAGE"))
      request.replace(at, 4, page_);
    Json args;
    if (as_text) {
      Result<Json> handed = request_arguments("save_page_blocks", request);
      // Checks that the arguments are still unparsed text. If they were parsed here, both sides
      // would take the same path and the comparison would prove nothing.
      EXPECT_TRUE(handed.ok() && is_json_text_value(*handed));
      args = std::move(handed).value();
    } else {
      Result<Json> parsed = parse_request_arguments(request);
      // On this side bad JSON is refused before the command is called. On the text side the same
      // words have to come out of the command itself.
      if (!parsed.ok()) return Outcome{false, parsed.error().message(), 0, {}};
      args = std::move(parsed).value();
    }
    Answer answer = harness_.call("save_page_blocks", std::move(args));
    // These requests name no base, so the answer is a list and its size is the number of blocks
    // written. A refusal counts as zero.
    Outcome outcome{answer.ok, answer.error, answer.ok ? answer.value.size() : 0, {}};
    // The rows are read after a refusal as well, so a save that failed halfway and left rows
    // behind would show up as a difference.
    Statement rows =
        harness_.workspace()
            .conn()
            .prepare(
                "SELECT id, block_type, content, plain_text, props_json, sort_order FROM "
                "blocks WHERE page_id = ?1 ORDER BY sort_order, created_at")
            .value();
    rows.bind(1, page_);
    while (rows.step().value()) {
      std::string row;
      for (int column = 0; column < 6; ++column) {
        std::string value =
            column == 5 ? std::to_string(rows.integer(column).value()) : rows.text(column).value();
        // An item without an id gets a fresh one on each side.
        if (column == 0 && value.size() == 36 && value[8] == '-') value = "<new id>";
        // The bar after each value keeps neighbouring columns apart: without it, "ab" and "c"
        // would read the same as "a" and "bc".
        row += value + '|';
      }
      outcome.rows.push_back(row);
    }
    return outcome;
  }

 private:
  // Declared before page_ because members are initialised in this order, and page_ is made from
  // the harness's workspace.
  CommandHarness harness_;
  std::string page_;
};

// The four checks do not stop at the first failure, and each prints the request, which is the only
// thing that tells the cases apart.
void expect_same(const Outcome& text, const Outcome& parsed, const std::string& request) {
  EXPECT_EQ(text.ok, parsed.ok) << request;
  EXPECT_EQ(text.error, parsed.error) << request;
  EXPECT_EQ(text.answered, parsed.answered) << request;
  EXPECT_EQ(text.rows, parsed.rows) << request;
}

std::string item(const std::string& members) { return "{" + members + "}"; }
// Wraps a list of items without checking it, so a case can pass an empty list, a trailing comma or
// an item that is not an object.
std::string request(const std::string& items) {
  return R"({"pageId":"PAGE","blocks":[)" + items + "]}";
}

TEST(SaveRequestText, SavesAndRefusesAsTheParsedRequest) {
  // The members stand without their braces, so that a case can append one more, such as an unknown
  // member or a second id.
  const std::string plain =
      R"("id":"a","blockType":"paragraph","content":"<b>x</b>","plainText":"x","props":{},)"
      R"("sortOrder":1)";
  // Several entries aim at one condition of the scan: an unknown or repeated top-level key ends it
  // at once, a request without pageId or blocks fails its last check, and so does text after the
  // closing brace. Each is then read the long way, which accepts or refuses it. The last entry is
  // cut at 60 characters, inside the key "content", so the text ends within an open string.
  const std::vector<std::string> requests = {
      request(item(plain)),
      request(""),
      R"({"pageId":"PAGE","blocks":[]})",
      std::string(" \t\r\n{ \"blocks\" : [ { \"blockType\" : \"todo\" , \"props\" : ") +
          "{ \"checked\" : true } , \"content\" : \"a\" } ] , \"pageId\" : \"PAGE\" } \n",
      // Escapes of every kind, a pair of UTF-16 halves, a NUL, raw UTF-8.
      request(item(
          R"("id":"e","blockType":"paragraph","content":"\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00\u0000","plainText":"段落 ✓ 😀")")),
      request(
          item(
              R"("blockType":"code","content":"let a;","props":{"language":"c","wordWrap":null}")") +
          "," +
          item(
              R"("id":"","blockType":"table","props":{"headers":["<b>h</b>"],"rows":[["1","2"]],"fileSize":12}")")),
      request(item(R"("id":"n","blockType":"paragraph","sortOrder":-0")") + "," +
              item(R"("id":"m","blockType":"paragraph","sortOrder":-999999999999999999")")),
      // Forms the scan leaves to the parser: all valid.
      request(item(plain + R"(,"extra":[1,{"x":2}])")),
      R"({"pageId":"PAGE","other":1,"blocks":[]})",
      request(item(R"("id":"big","blockType":"paragraph","sortOrder":9223372036854775807)")),
      request(item(R"("id":"esc\u0061ped","blockType":"paragraph")")),
      request(item(R"("blockType":"paragraph","props":{"color":"red","color2":{"a":1}})")),
      "\xEF\xBB\xBF" + request(item(plain)),
      // Refused, with the parser's words.
      request(item(plain + R"(,"id":"b")")),
      R"({"pageId":"PAGE","pageId":"PAGE","blocks":[]})",
      request(item(R"("blockType":"paragraph","props":{"color":"a","color":"b"})")),
      request(item(R"("blockType":"paragraph","sortOrder":1.5)")),
      request(item(R"("blockType":"paragraph","sortOrder":1e2)")),
      request(item(R"("blockType":"paragraph","sortOrder":9223372036854775808)")),
      request(item(R"("blockType":"paragraph","sortOrder":01)")),
      request(item(R"("blockType":"paragraph","content":"\ud800")")),
      request(item(R"("blockType":"paragraph","content":"\udc00\ud800")")),
      request(item(R"("blockType":"paragraph","content":"\x")")),
      request(item("\"blockType\":\"paragraph\",\"content\":\"\xC3\x28\"")),
      request(item("\"blockType\":\"paragraph\",\"content\":\"a\x01\"")),
      request(item(R"("blockType":"paragraph")")) + "x",
      request(item(R"("blockType":"paragraph",)")),
      request(item(R"("blockType":"paragraph")") + ","),
      request(item(R"("id":"a")")),
      request(item(R"("id":null,"blockType":"paragraph")")),
      request(item(R"("blockType":"paragraph","props":null)")),
      request(item(R"("blockType":"paragraph","props":{"checked":"yes"})")),
      request(item(R"("blockType":"paragraph","props":)" + std::string(200, '[') +
                   std::string(200, ']'))),
      request("\"x\""),
      R"({"pageId":5,"blocks":[]})",
      R"({"pageId":"PAGE","blocks":null})",
      R"({"pageId":"PAGE"})",
      R"({"blocks":[]})",
      R"([{"pageId":"PAGE"}])",
      request(item(R"("blockType":"paragraph","content":"cut)")).substr(0, 60),
  };
  for (const std::string& text : requests) {
    // Each request gets two new workspaces, so rows from one request cannot hide or cause a
    // difference in the next. Both rounds use the same pair, which keeps the first round's rows
    // for the second.
    SaveSide read_as_text;
    SaveSide parsed_first;
    // Twice: the second save compares every item with its stored row.
    for (int round = 0; round < 2; ++round) {
      expect_same(read_as_text.save(text, true), parsed_first.save(text, false), text);
    }
  }
}

// Follows the number of blocks written through three saves of 40 items: 40 when none is stored, 0
// when the same text comes again, 1 when a single item differs.
TEST(SaveRequestText, AChangedItemAmongStoredOnesIsTheOneWritten) {
  SaveSide side;
  std::string items;
  for (int i = 0; i < 40; ++i) {
    if (i > 0) items += ',';
    items += item("\"id\":\"b" + std::to_string(i) + R"(","blockType":"paragraph","content":"第 )" +
                  std::to_string(i) + "\"");
  }
  ASSERT_EQ(side.save(request(items), true).answered, 40u);
  ASSERT_EQ(side.save(request(items), true).answered, 0u);
  // The items count from 0 to 39, so this text occurs once and only block b17 is changed.
  const size_t at = items.find("第 17");
  items.replace(at, 4, "第 17 改");
  Outcome changed = side.save(request(items), true);
  EXPECT_EQ(changed.answered, 1u);
  // Rows come back in page order and the ids count from zero, so index 17 is block b17.
  EXPECT_NE(changed.rows[17].find("第 17 改"), std::string::npos);
}

}  // namespace
}  // namespace quirlo::testing
