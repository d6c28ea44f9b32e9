/*
 * Holds the scan to the behaviour of parse_json and checks its container protocol. String literals
 * go through string(), text() and parse_json, and the three outcomes are compared, so the parser
 * supplies the expected values. The second test walks one object by hand in the order a caller
 * would, then feeds single numbers and values that must be turned down.
 */
#include "util/json_scan.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "util/json.h"

namespace quirlo {
namespace {

// A string the scan reads is the string parse_json reads; one parse_json refuses stops the scan.
// Read as a view, it is the literal's own text when it has no escapes.
void expect_string_as_parsed(const std::string& literal) {
  JsonScan scan(literal);
  std::string scanned;
  const bool read = scan.string(scanned) && scan.at_end();
  JsonScan viewing(literal);
  std::deque<std::string> decoded;
  std::string_view viewed;
  const bool read_as_view = viewing.text(viewed, decoded) && viewing.at_end();
  Result<Json> parsed = parse_json(literal);
  // A refusal must leave both scans stopped as well as answering false, since stopped() is what
  // sends a caller to parse_json.
  if (!parsed.ok()) {
    EXPECT_FALSE(read) << literal;
    EXPECT_TRUE(scan.stopped()) << literal;
    EXPECT_FALSE(read_as_view) << literal;
    EXPECT_TRUE(viewing.stopped()) << literal;
    return;
  }
  ASSERT_TRUE(read) << literal;
  EXPECT_EQ(scanned, parsed->get<std::string>()) << literal;
  ASSERT_TRUE(read_as_view) << literal;
  EXPECT_EQ(viewed, parsed->get<std::string>()) << literal;
  const bool escaped = literal.find('\\') != std::string::npos;
  // Without escapes the view starts one byte into the literal, just after the opening quote, and
  // decoded stays empty; with escapes it points into the one string added there.
  EXPECT_EQ(viewed.data() == literal.data() + 1, !escaped) << literal;
  EXPECT_EQ(decoded.size(), escaped ? 1u : 0u) << literal;
}

TEST(JsonScan, StringsReadAsTheParserReadsThem) {
  // Each odd piece at every place around the eight-byte steps the scan takes plain text in.
  const std::vector<std::string> pieces = {"\\\"",
                                           "\\\\",
                                           "\\/",
                                           "\\n",
                                           "\\t",
                                           "\\u00e9",
                                           "\\ud83d\\ude00",
                                           "\\u0000",
                                           "é",
                                           "段",
                                           "😀",
                                           "\"",
                                           "\\",
                                           "\x01",
                                           "\x1f",
                                           "\x7f",
                                           "\xC3\x28",
                                           "\xE6\xAE",
                                           "\xF0\x9F\x98",
                                           "\xFF",
                                           "\\ud800",
                                           "\\udc00",
                                           "\\ud800\\u0041",
                                           "\\x",
                                           "\\u12",
                                           "\\u00G0"};
  for (const std::string& piece : pieces) {
    for (size_t before = 0; before < 18; ++before) {
      // Runs of 0 to 17 letters put the piece at each offset of an eight-byte step, with up to two
      // whole steps before it. The lone quote piece ends the string early, so there at_end() does
      // the stopping.
      expect_string_as_parsed("\"" + std::string(before, 'a') + piece + "bcdefghij\"");
    }
  }
  for (const std::string& cut : {"\"", "\"abcdefghijkl", "\"abc\\", "\"abc\\u00"}) {
    expect_string_as_parsed(cut);
  }
}

TEST(JsonScan, ObjectsArraysAndNumbers) {
  JsonScan scan(R"( { "a" : [ 1 , -20 ] , "b" : {"x":[true,null,1.5e3,"s"]} , "c" : 7 } )");
  std::string_view key;
  std::vector<int64_t> numbers;
  std::string_view skipped;
  ASSERT_TRUE(scan.begin_object());
  ASSERT_TRUE(scan.next_member(key) && key == "a");
  ASSERT_TRUE(scan.begin_array());
  // The closing bracket ends the loop without stopping the scan, so next_member can follow at
  // once.
  for (int64_t n = 0; scan.next_item() && scan.integer(n);) numbers.push_back(n);
  ASSERT_TRUE(scan.next_member(key) && key == "b");
  ASSERT_TRUE(scan.value_text(skipped));
  EXPECT_EQ(skipped, R"({"x":[true,null,1.5e3,"s"]})");
  ASSERT_TRUE(scan.next_member(key) && key == "c");
  ASSERT_TRUE(scan.integer(numbers.emplace_back()));
  EXPECT_FALSE(scan.next_member(key));
  EXPECT_TRUE(scan.at_end());
  EXPECT_FALSE(scan.stopped());
  EXPECT_EQ(numbers, (std::vector<int64_t>{1, -20, 7}));

  // Numbers the scan leaves to the parser, and values it refuses to skip.
  for (const char* number : {"1.0", "1e2", "01", "-", "1234567890123456789", "- 1"}) {
    // The last but one has 19 digits: it would fit in int64_t but is over the scan's limit.
    int64_t n = 0;
    JsonScan other(number);
    EXPECT_FALSE(other.integer(n) && other.at_end()) << number;
  }
  for (const char* value :
       {"[1,]", "{\"a\":}", "{\"a\" 1}", "tru", "01", "1.", "1e", "[", "{\"a\":1,}", "\"\\q\""}) {
    // Both calls are needed: for 01 value_text() accepts the 0 and at_end() refuses the 1 left
    // behind.
    JsonScan other(value);
    std::string_view text;
    EXPECT_FALSE(other.value_text(text) && other.at_end()) << value;
  }
}

}  // namespace
}  // namespace quirlo
