/*
 * Checks the text-level JSON shortcuts against the ordinary reader and writer, which act as the
 * reference throughout. For the canonical-form check, hand-picked texts pin what is accepted or
 * refused, and seeded random objects confirm that the writer's own output is accepted. The append
 * functions are compared with to_json_text on the same values, so a change in how the writer
 * spells something shows up here as a mismatch. JSON-text values are checked for their marking and
 * for coming back as the text they were given.
 */
#include "util/json_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace quirlo {
namespace {

// What a stored object stands for once read and written again; nullopt when it is no object.
std::optional<std::string> written_form(std::string_view text) {
  // A text that does not parse gives nullopt too, and nullopt equals no string, so wrongly
  // accepting such a text fails the comparison in the table test.
  Result<Json> value = parse_json(text);
  if (!value.ok() || !value->is_object()) return std::nullopt;
  return to_json_text(sorted_keys(*value));
}

TEST(SortedCompactJson, AcceptsOnlyTheWrittenForm) {
  // The object stands at depth 1 and the nth bracket at n + 1, so the innermost array would be at
  // 131; the scan refuses once a depth reaches kMaxJsonDepth.
  std::string deep = R"({"a":)" + std::string(130, '[') + std::string(130, ']') + "}";
  // Several numbers aim at one branch each: 18446744073709551615 has 20 digits, past the 18 taken
  // as they stand, so it is parsed and written back; -0 is refused because only a bare 0 may have
  // the digit 0 alone; 1.50 would come back as 1.5.
  const std::pair<std::string, bool> cases[] = {
      {"{}", true},
      {R"({"a":1,"b":[true,false,null],"c":{"x":"y","z":{}}})", true},
      {R"({"f":1.5,"g":-0.25,"h":1e+20,"i":1.0,"j":18446744073709551615,"k":-9})", true},
      {R"({"s":"\u0001\n\t\"\\ 中文 / é"})", true},
      {R"({"s":"\u0000\u001f\b\f\r"})", true},
      {"{\"a\":\"\x7f\"}", true},
      {R"({"b":1,"a":2})", false},
      {R"({"a":1,"a":2})", false},
      {R"({ "a":1})", false},
      {R"({"a":1} )", false},
      {R"({"a":"\u0041"})", false},
      {R"({"a":"\/"})", false},
      {R"({"a":"\u001F"})", false},
      {R"({"a":"\u000a"})", false},
      {R"({"a\"":1})", false},
      {R"({"a":1E5})", false},
      {R"({"a":1e5})", false},
      {R"({"a":-0})", false},
      {R"({"a":01})", false},
      {R"({"a":1.50})", false},
      {R"({"a":0.1e1})", false},
      {R"({"a":123456789012345678901234})", false},
      {"{\"a\":\"\xff\"}", false},
      {"{\"a\":\"\xed\xa0\x80\"}", false},
      {"{\"a\":\"x\ny\"}", false},
      {R"({"a":tru})", false},
      {R"({"a":1,})", false},
      {R"({"a"})", false},
      {"[1]", false},
      {"\"text\"", false},
      {"", false},
      {R"({"a":1}{)", false},
      {deep, false},
  };
  for (const auto& [text, written] : cases) {
    EXPECT_EQ(is_sorted_compact_json_object(text), written) << text;
    // Whatever it answers, true must mean the text is what writing the value gives.
    if (is_sorted_compact_json_object(text)) EXPECT_EQ(written_form(text), text);
  }
}

// Values written by the program itself take the short way, whatever numbers and text they hold.
TEST(SortedCompactJson, AcceptsWhatTheWriterWrites) {
  // The fixed seed keeps the generated objects the same from run to run, so a failure can be
  // repeated.
  std::mt19937_64 random(17);
  // Each piece is whole, valid UTF-8, so any joining of them is valid too and the writer has
  // nothing to replace.
  const std::string pieces[] = {"a", "中", "\n", "\"", "\\", "\x01", "é", "/", " ", "\x7f"};
  auto text = [&] {
    std::string out;
    for (int i = random() % 6; i > 0; --i) out += pieces[random() % std::size(pieces)];
    return out;
  };
  auto number = [&]() -> Json {
    switch (random() % 4) {
      case 0:
        return Json(static_cast<int64_t>(random()));
      case 1:
        return Json(static_cast<uint64_t>(random()));
      case 2:
        // Scales by powers of two from -100 to 99, to reach both very small and very large
        // doubles.
        return Json(std::ldexp(static_cast<double>(random() % 100000), int(random() % 200) - 100));
      default:
        // Eighths from -60 to 64.875 are exact in binary; the whole ones among them are still
        // doubles.
        return Json(static_cast<double>(random() % 1000) / 8 - 60);
    }
  };
  for (int round = 0; round < 300; ++round) {
    Json object = Json::object();
    for (int member = random() % 8; member > 0; --member) {
      // Numbers may repeat, in which case the later member overwrites the earlier. Keys sort by
      // bytes, so k1 comes before k10, and k10 before k1中.
      std::string key = "k" + std::to_string(random() % 50) + (member % 2 ? "中" : "");
      Json value = random() % 2 ? number() : Json(text());
      object[key] = random() % 3 ? value : Json::array({value, Json::object({{"x", value}})});
    }
    const std::string written = to_json_text(sorted_keys(object));
    EXPECT_TRUE(is_sorted_compact_json_object(written)) << written;
  }
}

TEST(JsonTextValue, TravelsAsItsText) {
  Json value = json_text_value(R"({"a":[1,2]})");
  EXPECT_TRUE(is_json_text_value(value));
  EXPECT_EQ(answer_json_text(value), R"({"a":[1,2]})");
  // Binary without a subtype is not JSON text, however its bytes read.
  EXPECT_FALSE(is_json_text_value(Json::binary({1, 2, 3})));
  EXPECT_EQ(answer_json_text(Json::object({{"b", true}})), R"({"b":true})");
}

TEST(AppendJsonString, WritesWhatTheWriterWrites) {
  std::string every_control;
  // Starts at NUL, which is kept because characters are appended one by one.
  for (char c = 0; c < 0x20; ++c) every_control += c;
  const std::vector<std::string> texts = {
      "",
      "plain",
      "quote \" and back\\slash",
      std::string("controls \x01\x1f\b\f\n\r\t and \x7f", 23),
      std::string("nul \0 inside", 12),
      "中文 and 😀 and é",
      "ill-formed \xff\xfe and \xc3",
      "surrogate \xed\xa0\x80 and overlong \xc0\xaf",
      "</script> & <b>",
      "every control: " + every_control,
      "line separator \u2028 and slash /",
      "\"\"\\\\",
      "tail\n",
  };
  for (const std::string& text : texts) {
    // The leading bracket shows that the functions append and leave earlier content alone; it also
    // opens the array closed for parsing below.
    std::string out = "[";
    append_json_string(out, text);
    EXPECT_EQ(out, "[" + to_json_text(Json(text))) << text;
    // The ASCII form reads back as the same string.
    std::string ascii = "[";
    append_json_ascii_string(ascii, text);
    EXPECT_TRUE(std::all_of(ascii.begin(), ascii.end(), [](char c) {
      return static_cast<unsigned char>(c) < 0x80;
    })) << ascii;
    // Compared with the parsed plain form rather than with the input, since ill-formed bytes have
    // been replaced in both.
    EXPECT_EQ(parse_json(ascii + "]").value(), parse_json(out + "]").value()) << text;
  }
  std::string ascii;
  append_json_ascii_string(ascii, "é中😀");
  // For 😀, U+1F600 less 0x10000 is 0xF600: its top bits 0x3D give d83d and its low ten bits 0x200
  // give de00.
  EXPECT_EQ(ascii, R"("\u00e9\u4e2d\ud83d\ude00")");
}

// An object and arrays written member by member come out as the library writes the same value.
TEST(AppendJsonMembers, WriteWhatTheWriterWrites) {
  const std::optional<std::string> none;
  const std::optional<std::string> some = "有 \"值\"\n";
  std::string out;
  // The ill-formed byte sends the whole text through the writer instead of the direct escaping
  // loop.
  append_json_member(out, "{\"text\":", "中文 \x01 \xff");
  append_json_member(out, ",\"zero\":", int64_t{0});
  append_json_member(out, ",\"least\":", INT64_MIN);
  append_json_member(out, ",\"most\":", INT64_MAX);
  append_json_member_or_null(out, ",\"none\":", none);
  append_json_member_or_null(out, ",\"some\":", some);
  out += ",\"empty\":";
  append_json_array(out, std::vector<std::string>{}, append_json_string);
  out += ",\"texts\":";
  append_json_array(out, std::vector<std::string>{"a", "", "\"b\""}, append_json_string);
  out += ",\"numbers\":";
  append_json_array(out, std::vector<int64_t>{-1, 2},
                    [](std::string& text, int64_t n) { text += std::to_string(n); });
  out += ",\"nested\":";
  // The inner call appends to the same string, so the arrays nest without a temporary:
  // [[null],["…"]].
  append_json_array(out, std::vector<std::optional<std::string>>{none, some},
                    [](std::string& text, const std::optional<std::string>& item) {
                      append_json_array(text, std::vector<std::optional<std::string>>{item},
                                        append_json_string_or_null);
                    });
  out += '}';

  // Members are assigned in the order they were appended above, because whole texts are compared
  // and no keys are sorted here.
  Json value = Json::object();
  value["text"] = "中文 \x01 \xff";
  value["zero"] = 0;
  value["least"] = INT64_MIN;
  value["most"] = INT64_MAX;
  value["none"] = nullptr;
  value["some"] = *some;
  value["empty"] = Json::array();
  value["texts"] = Json::array({"a", "", "\"b\""});
  value["numbers"] = Json::array({-1, 2});
  value["nested"] = Json::array({Json::array({nullptr}), Json::array({*some})});
  EXPECT_EQ(out, to_json_text(value));
}

}  // namespace
}  // namespace quirlo
