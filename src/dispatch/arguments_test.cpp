/*
 * Checks how command arguments are read from JSON and how request text becomes those arguments.
 * Small reader functions play the part of handlers: they ask an Arguments object for keys in
 * catalogue order and pack what they got into one JSON value, or leave early with the first error.
 * The decoding test turns either outcome into text and compares it with a table row. The remaining
 * tests cover unparsed request text, deeply nested values, and reads that disagree with the
 * catalogue, which end the process instead of returning an error.
 */
#include "dispatch/arguments.h"

#include <gtest/gtest.h>

#include <functional>

#include "dispatch/request_arguments.h"
#include "util/json_text.h"

namespace quirlo {
namespace {

// Missing and null both come out as null, so a value keeps its place in the answer array: with
// only a title given, the folder dialog reader answers [null,"Pick"].
Json optional_json(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

// How each command's handler would read its arguments, answering what it read.
using Reader = std::function<Result<Json>(Arguments&)>;

// TRY returns the error from the reader itself when the read fails, so the Json is built only from
// a text that was really there.
Result<Json> read_id(Arguments& args) { return Json(TRY(args.text("id"))); }

Result<Json> read_folder_dialog(Arguments& args) {
  // The keys are read in the order the catalogue lists them, defaultPath and then title. Arguments
  // checks reads against that entry, so swapping such lines is not harmless.
  auto path = TRY(args.optional_text("defaultPath"));
  auto title = TRY(args.optional_text("title"));
  return Json::array({optional_json(path), optional_json(title)});
}

Result<Json> read_quick_capture(Arguments& args) {
  std::string shortcut = TRY(args.text("shortcut"));
  bool tray = TRY(args.boolean("tray"));
  bool close_to_tray = TRY(args.boolean("closeToTray"));
  return Json::array({shortcut, tray, close_to_tray});
}

Result<Json> read_watched_paths(Arguments& args) {
  // One wrong element refuses the whole list: ["a",1] answers an error for `dirs` that describes
  // the integer, and `files` is not read.
  auto dirs = TRY(args.text_list("dirs"));
  auto files = TRY(args.text_list("files"));
  // Json::array forces an array. With plain braces the JSON library turns a list of two-element
  // arrays that start with strings into an object, which two lists of two paths each would
  // trigger.
  return Json::array({dirs, files});
}

Result<Json> read_kb_search(Arguments& args) {
  std::string query = TRY(args.text("query"));
  // The catalogue only says number; asking for an unsigned value is this reader's choice. 1.5 is
  // then refused as an invalid type and -1 as an invalid value.
  auto limit = TRY(args.optional_u64("limit"));
  auto hops = TRY(args.optional_u64("hops"));
  return Json::array(
      {query, limit ? Json(*limit) : Json(nullptr), hops ? Json(*hops) : Json(nullptr)});
}

Result<Json> read_save_text_file(Arguments& args) {
  Json out = Json::array();
  // The four required texts in catalogue order. An error at one of them leaves the function, so a
  // partly filled array is never answered.
  for (const char* key : {"path", "content", "encoding", "lineEnding"}) {
    out.push_back(TRY(args.text(key)));
  }
  // Read as signed, so -7 is accepted here where the unsigned reads of the search command refuse
  // -1. The entry's last key, expectedHash, is left unread: a handler may stop before the end of
  // its list.
  auto modified = TRY(args.optional_i64("expectedModifiedMs"));
  out.push_back(modified ? Json(*modified) : Json(nullptr));
  return out;
}

Result<Json> read_reset_storage(Arguments& args) {
  // The optional keeps a missing key apart from a given false: {} answers null and
  // {"migrateExistingData":false} answers false.
  auto migrate = TRY(args.optional_boolean("migrateExistingData"));
  return migrate ? Json(*migrate) : Json(nullptr);
}

// A record read by the handler: only its title matters here.
Result<std::string> read_create_page_input(const Json& value) {
  // The order of the field names matters, because a record may also arrive as an array matched by
  // position: ["Title"] gives title the value "Title" and leaves parentId out without an error.
  // The record name appears in the text that refuses other types, as in "expected struct
  // CreatePageInput".
  Json input = TRY(record_object(value, "CreatePageInput", {"title", "parentId"}));
  return required_text(input, "title");
}

Result<Json> read_create_page(Arguments& args) {
  // The decoder reports only its own cause, such as "missing field `title`"; decode puts the
  // argument and command names in front of it.
  return Json(TRY(args.decode("input", read_create_page_input)));
}

Result<Json> read_update_page(Arguments& args) {
  std::string id = TRY(args.text("id"));
  // The value is handed over as it came, with no check of its fields. Its nesting depth is still
  // limited, as DeepValuesAreRefused shows.
  Json patch = TRY(args.value("patch"));
  return Json::array({id, patch});
}

Result<Json> read_template(Arguments& args) {
  std::string page = TRY(args.text("pageId"));
  // A null or missing meta gives an empty optional rather than the record's type error. An object
  // that is present must still be complete, so {} is refused for its missing name.
  auto meta = TRY(args.optional_decode("meta", [](const Json& value) -> Result<std::string> {
    Json record = TRY(record_object(value, "TemplateMetaInput", {"name"}));
    return required_text(record, "name");
  }));
  // Read after meta, so for {"meta":{},"replaceId":1} the answer is the error about meta and the
  // wrong replaceId goes unmentioned.
  auto replace = TRY(args.optional_text("replaceId"));
  return Json::array({page, optional_json(meta), optional_json(replace)});
}

// One row of the decoding table. Both outcomes share one expected text, so a row that should be
// refused but is accepted fails by showing the value that was read.
struct Case {
  std::string command;
  std::string arguments;  // JSON text
  Reader read;
  std::string expected;  // the answer's JSON text, or the rejection text
};

// Rows pin the whole error text: the argument, the command, then the cause. They also fix the
// lenient cases: an unknown key such as "other" is ignored, and arguments that are an array count
// as lacking the key.
TEST(CommandArguments, DecodingTexts) {
  const Case cases[] = {
      {"trash_page", R"({"id":"p1","other":1})", read_id, R"("p1")"},
      {"trash_page", "{}", read_id,
       "invalid args `id` for command `trash_page`: command trash_page missing required key id"},
      {"trash_page", "[]", read_id,
       "invalid args `id` for command `trash_page`: command trash_page missing required key id"},
      {"trash_page", R"({"id":null})", read_id,
       "invalid args `id` for command `trash_page`: invalid type: null, expected a string"},
      {"trash_page", R"({"id":5})", read_id,
       "invalid args `id` for command `trash_page`: invalid type: integer `5`, expected a string"},
      {"pick_folder_dialog", R"({"defaultPath":null})", read_folder_dialog, "[null,null]"},
      {"pick_folder_dialog", R"({"title":"Pick"})", read_folder_dialog, R"([null,"Pick"])"},
      {"pick_folder_dialog", R"({"defaultPath":"/x","title":3})", read_folder_dialog,
       "invalid args `title` for command `pick_folder_dialog`: invalid type: integer `3`, "
       "expected a string"},
      {"quick_capture_set_config", R"({"shortcut":"Alt+N","tray":true,"closeToTray":false})",
       read_quick_capture, R"(["Alt+N",true,false])"},
      // The first failing argument answers; later ones are not looked at.
      {"quick_capture_set_config", R"({"tray":"yes","closeToTray":1})", read_quick_capture,
       "invalid args `shortcut` for command `quick_capture_set_config`: command "
       "quick_capture_set_config missing required key shortcut"},
      {"quick_capture_set_config", R"({"shortcut":"","tray":"yes","closeToTray":1})",
       read_quick_capture,
       "invalid args `tray` for command `quick_capture_set_config`: invalid type: string "
       "\"yes\", expected a boolean"},
      {"set_watched_paths", R"({"dirs":["a"],"files":[]})", read_watched_paths, R"([["a"],[]])"},
      {"set_watched_paths", R"({"dirs":["a",1],"files":[]})", read_watched_paths,
       "invalid args `dirs` for command `set_watched_paths`: invalid type: integer `1`, expected "
       "a string"},
      {"set_watched_paths", R"({"dirs":"a"})", read_watched_paths,
       "invalid args `dirs` for command `set_watched_paths`: invalid type: string \"a\", "
       "expected a sequence"},
      {"kb_search", R"({"query":"q","limit":5})", read_kb_search, R"(["q",5,null])"},
      {"kb_search", R"({"query":"q","limit":1.5})", read_kb_search,
       "invalid args `limit` for command `kb_search`: invalid type: floating point `1.5`, "
       "expected u64"},
      {"kb_search", R"({"query":"q","hops":-1})", read_kb_search,
       "invalid args `hops` for command `kb_search`: invalid value: integer `-1`, expected u64"},
      {"save_text_file",
       R"({"path":"a","content":"b","encoding":"utf-8","lineEnding":"lf","expectedModifiedMs":-7})",
       read_save_text_file, R"(["a","b","utf-8","lf",-7])"},
      {"reset_storage_to_default", "{}", read_reset_storage, "null"},
      {"reset_storage_to_default", R"({"migrateExistingData":false})", read_reset_storage, "false"},
      {"reset_storage_to_default", R"({"migrateExistingData":"true"})", read_reset_storage,
       "invalid args `migrateExistingData` for command `reset_storage_to_default`: invalid type: "
       "string \"true\", expected a boolean"},
      {"create_page", R"({"input":["Title"]})", read_create_page, R"("Title")"},
      {"create_page", R"({"input":"Title"})", read_create_page,
       "invalid args `input` for command `create_page`: invalid type: string \"Title\", expected "
       "struct CreatePageInput"},
      {"create_page", R"({"input":{}})", read_create_page,
       "invalid args `input` for command `create_page`: missing field `title`"},
      {"update_page", R"({"id":"p","patch":{"title":"T"}})", read_update_page,
       R"(["p",{"title":"T"}])"},
      {"save_page_as_template", R"({"pageId":"p","meta":null,"replaceId":"r"})", read_template,
       R"(["p",null,"r"])"},
      {"save_page_as_template", R"({"pageId":"p","meta":{"name":"N"}})", read_template,
       R"(["p","N",null])"},
      {"save_page_as_template", R"({"pageId":"p","meta":{},"replaceId":1})", read_template,
       "invalid args `meta` for command `save_page_as_template`: missing field `name`"},
  };
  for (const Case& c : cases) {
    const CommandSpec* command = find_command(c.command);
    ASSERT_NE(command, nullptr) << c.command;
    // A fresh Arguments for each row, since reads are checked against the position in the
    // catalogue entry. Rows must hold well-formed JSON because the parsed value is taken directly;
    // malformed request text belongs to the next test.
    Arguments args(*command, parse_json(c.arguments).value());
    Result<Json> result = c.read(args);
    // The JSON text is compact, so expected values are written without spaces.
    std::string answer = result.ok() ? to_json_text(result.value()) : result.error().text();
    EXPECT_EQ(answer, c.expected) << c.command << " " << c.arguments;
  }
}

// The catalogue marks save_page_blocks as RequestForm::text, which is why "{" passes through
// untouched there but is a parse error for trash_page. Empty text means {} in both forms, and a
// name outside the catalogue is parsed like an ordinary command.
TEST(CommandArguments, RequestTextsAsTheTransportsHandThemOver) {
  struct Case {
    const char* command;
    const char* text;
    const char* expected;  // the arguments' JSON, "text" when handed over unparsed, or the error
  };
  const Case cases[] = {
      {"trash_page", R"( {"id":"p"} )", R"({"id":"p"})"},
      {"trash_page", "", "{}"},
      {"no_such_command", R"({"x":1})", R"({"x":1})"},
      {"trash_page", "{", "invalid JSON arguments: EOF while parsing a value at line 1 column 1"},
      {"trash_page", "[]", "invalid JSON arguments: expected an object"},
      {"save_page_blocks", R"({"pageId":"p","blocks":[]})", "text"},
      {"save_page_blocks", "{", "text"},
      {"save_page_blocks", "", "{}"},
  };
  // Folds three outcomes into one string. The error is tested first because *args needs a value to
  // be present.
  auto answer = [](const Result<Json>& args) {
    return !args.ok()                  ? args.error().text()
           : is_json_text_value(*args) ? "text"
                                       : to_json_text(*args);
  };
  for (const Case& c : cases) {
    EXPECT_EQ(answer(request_arguments(c.command, c.text)), c.expected)
        << c.command << " " << c.text;
    // The same for a body read into bytes of its own, as the loopback server reads one.
    const std::string_view text(c.text);
    EXPECT_EQ(answer(request_arguments(c.command, JsonTextBytes(text.begin(), text.end()))),
              c.expected)
        << c.command << " " << c.text;
  }
  // Bytes handed over as text are kept, not copied: a save is megabytes.
  const std::string_view save_text = R"({"pageId":"p","blocks":[]})";
  JsonTextBytes bytes(save_text.begin(), save_text.end());
  // The address is noted before the move. Finding the same address inside the result proves that
  // the buffer itself was handed on.
  const auto* held = bytes.data();
  Result<Json> kept = request_arguments("save_page_blocks", std::move(bytes));
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(kept->get_binary().data(), held);
  // Unparsed, the text is read when the handler reads its first key, with the same errors.
  const CommandSpec& save = *find_command("save_page_blocks");
  // The raw text can be had only until the first read. Reading pageId parses it, after which
  // request_text answers nullopt, so the order of these checks matters.
  Arguments good(save, request_arguments("save_page_blocks", R"({"pageId":"p"})").value());
  EXPECT_EQ(good.request_text(), R"({"pageId":"p"})");
  EXPECT_EQ(good.text("pageId").value(), "p");
  EXPECT_EQ(good.request_text(), std::nullopt);
  // An array is accepted as request text, since nothing has parsed it yet. The error appears at
  // the first read and carries no argument name, because the request as a whole is wrong.
  Arguments bad(save, request_arguments("save_page_blocks", "[1]").value());
  EXPECT_EQ(bad.text("pageId").error().text(), "invalid JSON arguments: expected an object");
}

// Builds the given number of arrays inside each other: 1 gives [] and 3 gives [[[]]]. The
// innermost array exists before the loop, so the loop wraps levels - 1 times.
Json nested_arrays(int levels) {
  Json value = Json::array();
  // Json::array makes sure a new level is added, since braces around a single value may be taken
  // as a copy of it. Moving avoids copying the whole nest at every step.
  for (int i = 1; i < levels; ++i) value = Json::array({std::move(value)});
  return value;
}

// The nest is built in memory instead of being parsed, so the refusal must come from reading the
// argument and not from a parser's own limit.
TEST(CommandArguments, DeepValuesAreRefused) {
  const CommandSpec& command = *find_command("update_page");
  for (int levels : {128, 129, 5000}) {
    Json object = Json::object();
    object["id"] = "p";
    object["patch"] = nested_arrays(levels);
    Arguments args(command, std::move(object));
    // id comes before patch in the catalogue and has to be read first. It also shows that a deep
    // patch does not spoil the arguments before it.
    ASSERT_TRUE(args.text("id").ok());
    Result<Json> patch = args.value("patch");
    // levels counts only the arrays of the patch, not the object around it. The outcome follows
    // kMaxJsonDepth, so a changed limit moves the boundary here too.
    if (levels <= kMaxJsonDepth) {
      EXPECT_TRUE(patch.ok()) << levels;
    } else {
      ASSERT_FALSE(patch.ok()) << levels;
      EXPECT_EQ(patch.error().text(),
                "invalid args `patch` for command `update_page`: recursion limit exceeded");
    }
  }
}

// These are mistakes in a handler, not in a request. The arguments are empty objects, so a plain
// lookup would simply return; the process must end because the read itself contradicts the entry.
TEST(CommandArgumentsDeathTest, ReadingAgainstTheCatalogueEndsTheProcess) {
  const CommandSpec& command = *find_command("update_page");
  // The entry lists id before patch, and this asks for patch first.
  auto out_of_order = [&] {
    Arguments args(command, Json::object());
    (void)args.value("patch");
  };
  // id is declared as text, and this asks for a boolean.
  auto wrong_shape = [&] {
    Arguments args(command, Json::object());
    (void)args.boolean("id");
  };
  // id is required. Reading it as optional would let a missing id pass unnoticed.
  auto optional_for_required = [&] {
    Arguments args(command, Json::object());
    (void)args.optional_text("id");
  };
  // EXPECT_DEATH runs the call in a child process and matches what it prints to standard error, so
  // the test process itself goes on.
  EXPECT_DEATH(out_of_order(), "update_page reads argument patch against its catalogue entry");
  EXPECT_DEATH(wrong_shape(), "against its catalogue entry");
  EXPECT_DEATH(optional_for_required(), "against its catalogue entry");
}

}  // namespace
}  // namespace quirlo
