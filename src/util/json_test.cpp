/*
 * Pins down the reading and writing rules that other code relies on: what the parser refuses and
 * with which message, how streamed lists are handed on, that member order and number kinds
 * survive, and how records and fields of the wrong shape are reported. Most checks parse a short
 * literal and compare either the text written back or the error message, so a change in wording
 * fails here as surely as a change in behaviour.
 */
#include "util/json.h"
#include "util/json_stream.h"

#include <gtest/gtest.h>

namespace quirlo {
namespace {

struct ParseCase {
  std::string text;
  // Compared as a part of the message, so a case may leave out the position.
  std::string error;  // empty: parses
};

TEST(JsonParse, StrictRules) {
  // One level over kMaxJsonDepth and exactly at it: 129 nested arrays are refused, 128 are read.
  std::string deep(129, '[');
  deep += std::string(129, ']');
  std::string shallow(128, '[');
  shallow += std::string(128, ']');
  // Texts with a NUL inside give their length, or the string would end at that byte. Columns count
  // from 1: in {"a":1} x the object fills columns 1 to 7, the space is 8 and the x is 9.
  const ParseCase cases[] = {
      {R"({"a":1,"b":[true,null]})", ""},
      {"  {\"a\":1}  \n", ""},
      {R"({"a":1,"a":2})", "duplicate field `a`"},
      {R"({"x":{"a":1,"a":2}})", "duplicate field `a`"},
      {R"({"a":1} x)", "trailing characters at line 1 column 9"},
      {std::string("{\"a\":1}\0{\"b\":2}", 15), "trailing characters at line 1 column 8"},
      {std::string("[1]\n\0", 5), "trailing characters at line 2 column 1"},
      {std::string("\"a\0b\"", 5), "expected value at line 1 column 3"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{\"a\":", "EOF while parsing a value"},
      {deep, "recursion limit exceeded"},
      {shallow, ""},
  };
  for (const auto& c : cases) {
    auto r = parse_json(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(r.ok()) << c.text.substr(0, 40) << ": " << (r.ok() ? "" : r.error().message());
    } else {
      ASSERT_FALSE(r.ok()) << c.text.substr(0, 40);
      EXPECT_NE(r.error().message().find(c.error), std::string::npos) << r.error().message();
      EXPECT_EQ(r.error().kind(), ErrorKind::Json);
    }
  }
}

// Items of the named lists are handed on as they are read and left out of the value; lists
// elsewhere, even under the same key, are kept; an error of the taker is the parse's answer.
TEST(JsonParse, StreamedListsAreHandedOnItemByItem) {
  std::vector<std::string> taken;
  auto take = [&](std::string name) {
    // The name is captured by value because the callback outlives the call that made it; taken is
    // shared by both callbacks, so it also records the order of items across lists.
    return [&taken, name](Json&& item) -> Status {
      if (item == "stop") return AppError::validation("stopped at " + name);
      taken.push_back(name + ":" + to_json_text(item));
      return {};
    };
  };
  const std::vector<JsonItemStream> streams = {{{"blocks"}, take("b")},
                                               {{"database", "rows"}, take("r")}};
  // Paths start at the top object, so the blocks list under x is kept, and columns stays although
  // its neighbour rows is streamed.
  const Result<Json> value = parse_json_streaming(
      R"({"blocks":[1,{"a":[2]}],"x":{"blocks":[3]},"database":{"rows":[4],"columns":[5]}})",
      streams);
  ASSERT_TRUE(value.ok()) << value.error().text();
  EXPECT_EQ(to_json_text(*value),
            R"({"blocks":[],"x":{"blocks":[3]},"database":{"rows":[],"columns":[5]}})");
  EXPECT_EQ(taken, (std::vector<std::string>{"b:1", R"(b:{"a":[2]})", "r:4"}));
  EXPECT_EQ(parse_json_streaming(R"({"blocks":[1,"stop",2]})", streams).error().message(),
            "stopped at b");
  // A NUL, which parse_json finds only after the value, is refused before any item is taken.
  taken.clear();
  EXPECT_FALSE(parse_json_streaming(std::string(R"({"blocks":[1]})") + '\0', streams).ok());
  EXPECT_TRUE(taken.empty());
  // A streamed list still counts as a member of its object, so the second one is a repeated key
  // even though the first was left empty.
  EXPECT_EQ(parse_json_streaming(R"({"blocks":[1],"blocks":[2]})", streams).error().message(),
            "duplicate field `blocks`");
}

TEST(JsonParse, ObjectsKeepTheirMemberOrder) {
  Json v = parse_json(R"({"b":1,"a":{"d":2,"c":3},"c":[{"z":1,"y":2}]})").value();
  EXPECT_EQ(to_json_text(v), R"({"b":1,"a":{"d":2,"c":3},"c":[{"z":1,"y":2}]})");
  EXPECT_EQ(v["a"]["c"], 3);
  Json built = Json::object();
  // The keys are added out of alphabetical order, so the text below shows insertion order rather
  // than sorting.
  append_new_member(built, "z", 1);
  append_new_member(built, "a", "x");
  EXPECT_EQ(to_json_text(built), R"({"z":1,"a":"x"})");
  EXPECT_EQ(built["a"], "x");
  // Members that already hold subtrees come through the object's growth intact.
  std::string many = "{";
  // Each round adds one member, such as "k3":[{"v":3}]; a subtree lost or swapped during growth
  // would change the text compared below.
  for (int i = 0; i < 9; ++i)
    many += (i ? "," : "") + ("\"k" + std::to_string(i) + "\":[{\"v\":") + std::to_string(i) + "}]";
  many += "}";
  EXPECT_EQ(to_json_text(parse_json(many).value()), many);
}

TEST(JsonParse, NumbersKeepTheirKind) {
  // The last number is 2^64 - 1, which fits uint64_t but not int64_t. It is refused as a wrong
  // value, while 1.0 is refused as a wrong type although it is whole.
  auto v = parse_json(R"([1, -2, 1.0, 1e2, 18446744073709551615])").value();
  EXPECT_TRUE(read_json_i64(v[0]).ok());
  EXPECT_EQ(read_json_i64(v[1]).value(), -2);
  EXPECT_EQ(read_json_i64(v[2]).error().message(),
            "invalid type: floating point `1.0`, expected i64");
  EXPECT_FALSE(read_json_i64(v[3]).ok());
  EXPECT_EQ(read_json_i64(v[4]).error().message(),
            "invalid value: integer `18446744073709551615`, expected i64");
  // A negative number is an error for the unsigned reader, not wrapped round to a large one.
  EXPECT_EQ(read_json_u64(v[1]).error().message(), "invalid value: integer `-2`, expected u64");
  EXPECT_EQ(read_json_u64(v[4]).value(), UINT64_MAX);
}

TEST(JsonRecords, ObjectArrayAndWrongShape) {
  // The array's items are matched to the field names by position: "x" becomes name and 3 becomes
  // count.
  auto obj = record_object(parse_json(R"(["x", 3])").value(), "Pair", {"name", "count"}).value();
  EXPECT_EQ(obj["name"], "x");
  EXPECT_EQ(obj["count"], 3);
  auto too_long = record_object(parse_json("[1,2,3]").value(), "Pair", {"name", "count"});
  EXPECT_EQ(too_long.error().message(), "invalid length 3, expected struct Pair with 2 elements");
  auto null_record = record_object(Json(nullptr), "BlockProps", {"checked"});
  EXPECT_EQ(null_record.error().message(), "invalid type: null, expected struct BlockProps");
  EXPECT_EQ(required_text(Json::object(), "blockType").error().message(),
            "missing field `blockType`");
  // A null reads as absent, while a value of another kind is an error rather than nullopt.
  EXPECT_EQ(optional_text(parse_json(R"({"a":null})").value(), "a").value(), std::nullopt);
  EXPECT_EQ(optional_bool(parse_json(R"({"a":"yes"})").value(), "a").error().message(),
            "invalid type: string \"yes\", expected a boolean");
}

TEST(JsonWrite, CompactEscapesAndSortedKeys) {
  Json v = Json::object();
  // The quote, backslash, tab and 0x01 come out escaped; the slash, 0x7f and the non-ASCII
  // character pass through as they are.
  v["t"] = std::string("q\"\\/\t\x01\x7f中");
  EXPECT_EQ(to_json_text(v), "{\"t\":\"q\\\"\\\\/\\t\\u0001\x7f中\"}");
  Json cells = parse_json(R"({"b":1,"a":{"d":2,"c":3}})").value();
  EXPECT_EQ(to_json_text(sorted_keys(cells)), R"({"a":{"c":3,"d":2},"b":1})");
  // The byte 0xff cannot occur in UTF-8, so it is written as U+FFFD, the three bytes ef bf bd.
  EXPECT_EQ(to_json_text(Json(std::string("\xff"))), "\"\xef\xbf\xbd\"");
}

}  // namespace
}  // namespace quirlo
