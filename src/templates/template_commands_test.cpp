// The custom-template commands through the real dispatcher on a real workspace (the round trips
// through page creation are in src/commands/page_template_test.cpp).
#include "templates/template_commands.h"

#include <map>

#include "templates/template_commands_test_support.h"
#include "templates/templates.h"

namespace quirlo::testing {
namespace {

// The reader fills absent members with defaults and the writer leaves none out, so even "{}" comes
// back with all five members.
TEST(TemplateWriter, WritesEveryMemberInItsOrder) {
  TemplatePayload payload =
      parse_template_payload_json(R"({"blocks":[{"blockType":"todo"}]})").value();
  EXPECT_EQ(
      serialize_template_payload(payload),
      R"({"blocks":[{"blockType":"todo","content":"","plainText":"","props":{},"sortOrder":0}],)"
      R"("columns":[],"activeView":null,"groupByColId":null,"rows":[]})");
  EXPECT_EQ(serialize_template_payload(parse_template_payload_json("{}").value()),
            R"({"blocks":[],"columns":[],"activeView":null,"groupByColId":null,"rows":[]})");

  // Members are given out of order to show that the writer decides the order, not the input. Keys
  // inside cells are free, so they are sorted by byte value at every level: "B" (0x42) comes
  // before "a" (0x61), and the nested "z","y" turns into "y","z". The absent name, colType and
  // width become "" and 0.
  payload = parse_template_payload_json(
                R"({"rows":[{"sortOrder":-3,"cells":{"b":1,"a":{"z":1,"y":[2]},"B":null}}],)"
                R"("columns":[{"options":[{"color":"red","label":"L","id":"o"}],"id":"c"}]})")
                .value();
  EXPECT_EQ(serialize_template_payload(payload),
            R"({"blocks":[],"columns":[{"id":"c","name":"","colType":"","options":)"
            R"([{"id":"o","label":"L","color":"red"}],"width":0,"sortOrder":0}],)"
            R"("activeView":null,"groupByColId":null,)"
            R"("rows":[{"cells":{"B":null,"a":{"y":[2],"z":1},"b":1},"sortOrder":-3}]})");
}

// The payload is written as text; it must be the tree writer's text, byte for byte.
TEST(TemplateWriter, TextIsTheTreeWritersText) {
  // The samples cover what a text writer can get wrong: quotes, backslashes, control characters,
  // text outside ASCII, nested property lists, negative numbers, and several blocks that need
  // commas between them.
  for (
      const char* stored :
      {R"({})",
       R"({"blocks":[{"blockType":"todo","content":"a \"q\" \\ 中\u0001","plainText":"\t",)"
       R"("props":{"checked":true,"rows":[["x","y\n"]],"fileSize":7},"sortOrder":-2},)"
       R"({"blockType":"p","sortOrder":12}],"activeView":"board",)"
       R"("groupByColId":"c \"1\"","columns":[{"id":"c","options":[{"id":"o","label":"L","color":"red"}]}],)"
       R"("rows":[{"cells":{"b":1,"a":"😀"},"sortOrder":1}]})"}) {
    const TemplatePayload payload = parse_template_payload_json(stored).value();
    // The tree form is the reference, so no expected text is spelled out and a new sample needs
    // only its input.
    EXPECT_EQ(serialize_template_payload(payload), to_json_text(template_payload_to_json(payload)))
        << stored;
  }
}

TEST(TemplateWriter, ReaderRefusesWhatItCannotKeep) {
  // In order: a number given as text, a fractional width, cells that are no object, an option
  // without its color, a repeated member, null for a list, and an array of six texts where the
  // payload has five members.
  const char* refused[] = {
      R"({"blocks":[{"sortOrder":"1"}]})", R"({"columns":[{"width":1.5}]})",
      R"({"rows":[{"cells":[]}]})",        R"({"columns":[{"options":[{"id":"o","label":"L"}]}]})",
      R"({"blocks":[],"blocks":[]})",      R"({"blocks":null})",
      R"(["a","b","c","d","e","f"])",
  };
  for (const char* text : refused) EXPECT_FALSE(parse_template_payload_json(text).ok()) << text;
  EXPECT_EQ(parse_template_payload_json(R"({"blocks":[],"blocks":[]})").error().message(),
            "duplicate field `blocks`");
  // The array form: blocks, columns, activeView.
  TemplatePayload payload = parse_template_payload_json(R"([[], [], "board"])").value();
  EXPECT_EQ(payload.active_view, "board");
}

TEST(TemplateWriter, CleaningCountsCodePointsAfterTrimming) {
  const std::string a100(100, 'a');
  std::string han;
  // This character takes three bytes in UTF-8, so 80 of them are the first 240 bytes of the 300
  // built here. A cut that counted bytes would keep only 26 whole characters.
  for (int i = 0; i < 100; ++i) han += "字";
  const std::optional<std::string> none;
  // The limit is 80 code points, counted after trimming, and the ideographic space U+3000 is
  // trimmed too. The third text has 79 + 3 + 1 = 83 code points; cutting it at 80 leaves one
  // trailing space, which shows that the result is not trimmed again. Blank and absent titles both
  // give nothing, so that callers can fall back.
  const std::pair<std::optional<std::string>, std::optional<std::string>> titles[] = {
      {"  " + a100, std::string(80, 'a')},
      {"\u3000" + han + "\n", han.substr(0, 80 * 3)},
      {std::string(79, 'x') + "   y", std::string(79, 'x') + " "},
      {"   ", none},
      {"", none},
      {none, none},
  };
  for (const auto& [text, expected] : titles) EXPECT_EQ(clean_template_text(text), expected);

  // Descriptions are cut at 300. The line breaks around the first text would make it 303 if they
  // were counted before trimming. A blank description gives empty text, not nothing, which is how
  // an update can clear one.
  const std::string d300(300, 'd');
  EXPECT_EQ(clean_template_description("\n\n" + d300 + "\n"), d300);
  EXPECT_EQ(clean_template_description(std::string(400, 'd')), d300);
  EXPECT_EQ(clean_template_description(" \t "), "");
}

TEST_F(TemplateCommandsTest, SavingNamesTheNewTemplate) {
  struct Case {
    const char* name;
    std::string page_title;
    Json meta;
    std::string title;
    std::string icon;
    std::string description;
  };
  // The two "  Plan  " rows belong together: the title is kept whole when it comes from the page
  // and trimmed when it comes from the meta. The array form lists title, icon and description in
  // that order, and its 400 characters of description are cut to 300.
  const Case cases[] = {
      {"no meta keeps the page title whole", "  Plan  ", nullptr, "  Plan  ", "🌱", ""},
      {"blank page title", "   ", nullptr, "我的模板", "🌱", ""},
      {"meta title is trimmed", "P", Json{{"title", "  Plan  "}}, "Plan", "🌱", ""},
      {"blank icon falls back", "P", Json{{"icon", "  "}, {"description", "  d  "}}, "P", "🌱", "d"},
      {"null members are absent", "P", Json{{"title", nullptr}, {"description", nullptr}}, "P", "🌱",
       ""},
      {"array form", "P", Json::array({"T", "🔥", std::string(400, 'x')}), "T", "🔥",
       std::string(300, 'x')},
  };
  for (const Case& c : cases) {
    const Json saved = save(doc_page(c.page_title, "🌱"), c.meta);
    EXPECT_EQ(saved["title"], c.title) << c.name;
    EXPECT_EQ(saved["icon"], c.icon) << c.name;
    EXPECT_EQ(saved["description"], c.description) << c.name;
    EXPECT_EQ(saved["pageType"], "doc") << c.name;
    // A new template gets one time for both columns.
    EXPECT_EQ(saved["createdAt"], saved["updatedAt"]) << c.name;
  }
}

TEST_F(TemplateCommandsTest, SavingADocumentCopiesItsBlocksInStoredOrder) {
  const std::string page = doc_page("Doc");
  // The block with sort order 2 is added first, so an answer in insertion order would fail the
  // comparison below.
  workspace().add_block(page, "todo", "<b>b</b>", "b", R"({"checked":true,"dueAt":"x"})", 2);
  workspace().add_block(page, "heading2", "a", "a", "{}", 1);
  const Json payload = save(page)["payload"];
  EXPECT_EQ(to_json_text(payload),
            R"({"blocks":[{"blockType":"heading2","content":"a","plainText":"a","props":{},)"
            R"("sortOrder":1},{"blockType":"todo","content":"<b>b</b>","plainText":"b",)"
            R"("props":{"checked":true,"dueAt":"x"},"sortOrder":2}],"columns":[],)"
            R"("activeView":null,"groupByColId":null,"rows":[]})");
  // The page is looked up before anything else, and its error reaches the caller as it is.
  EXPECT_EQ(error("save_page_as_template", Json{{"pageId", "nope"}}),
            "Not found: Page not found: nope");
}

TEST_F(TemplateCommandsTest, UpdatingRenamesAndMovesToTheFront) {
  const std::string oldest = save(doc_page("A"), Json{{"description", "da"}})["id"];
  tick();
  save(doc_page("B"));
  tick();
  struct Case {
    Json meta;
    std::string title;
    std::string icon;
    std::string description;
  };
  // All cases act on the same template, each starting from what the one before left, so their
  // order matters. "da" survives the absent and the null description, "" clears it, and the array
  // form sets it again through its third element while its two nulls keep "New" and the icon.
  const Case cases[] = {
      {Json{{"title", "  New  "}}, "New", "📄", "da"},
      {Json{{"title", " "}, {"icon", " "}, {"description", nullptr}}, "New", "📄", "da"},
      {Json{{"icon", "🔥"}, {"description", ""}}, "New", "🔥", ""},
      {Json::array({nullptr, nullptr, " again "}), "New", "🔥", "again"},
  };
  for (const Case& c : cases) {
    const Json updated = ok("update_custom_template", Json{{"id", oldest}, {"meta", c.meta}});
    EXPECT_EQ(updated["title"], c.title) << c.meta;
    EXPECT_EQ(updated["icon"], c.icon) << c.meta;
    EXPECT_EQ(updated["description"], c.description) << c.meta;
  }
  // The first template saved now leads the list because its updated_at is the latest. The size of
  // two shows that updating added no row.
  EXPECT_EQ(list()[0]["id"], oldest);
  EXPECT_EQ(list().size(), 2u);
  // The meta is valid here, so the error can only come from the id.
  EXPECT_EQ(error("update_custom_template", Json{{"id", "gone"}, {"meta", Json::object()}}),
            kNotFound);
  // A meta of the wrong type is refused while the arguments are decoded, so the error names the
  // argument and the command.
  EXPECT_TRUE(error("update_custom_template", Json{{"id", oldest}, {"meta", 3}})
                  .starts_with("invalid args `meta` for command `update_custom_template`"));
}

TEST_F(TemplateCommandsTest, DeletingTwiceSucceedsTwice) {
  const std::string id = save(doc_page("A"))["id"];
  EXPECT_EQ(ok("delete_custom_template", Json{{"id", id}}), nullptr);
  // The second call matches no row and still answers null.
  EXPECT_EQ(ok("delete_custom_template", Json{{"id", id}}), nullptr);
  EXPECT_EQ(stored(), 0);
}

TEST_F(TemplateCommandsTest, ListedPayloadsThatCannotBeReadAreEmpty) {
  const std::string id = save(doc_page("A"))["id"];
  // Written straight into the table, because the commands store only text that the payload writer
  // made.
  exec("UPDATE custom_templates SET payload_json = 'not json' WHERE id = '" + id + "'");
  EXPECT_EQ(to_json_text(list()[0]["payload"]),
            R"({"blocks":[],"columns":[],"activeView":null,"groupByColId":null,"rows":[]})");
}

// Whatever form a payload was stored in, the list answers it in the current form, and one in
// that form unchanged, byte for byte.
TEST_F(TemplateCommandsTest, ListedPayloadsComeInTheCurrentForm) {
  const std::string current =
      R"({"blocks":[{"blockType":"todo","content":"x","plainText":"x","props":{"checked":true},)"
      R"("sortOrder":1}],"columns":[],"activeView":null,"groupByColId":null,"rows":[]})";
  // The first text is already in the writer's form and must come back unchanged. The second gives
  // its block as an array, read by position, and leaves out three members. The third has unsorted
  // cells and no sort order, which becomes 0.
  const std::pair<std::string, std::string> cases[] = {
      {current, current},
      {R"({"rows":[],"blocks":[["todo","x","x",{"checked":true},1]]})", current},
      {R"({"rows":[{"cells":{"b":1,"a":2}}]})",
       R"({"blocks":[],"columns":[],"activeView":null,"groupByColId":null,)"
       R"("rows":[{"cells":{"a":2,"b":1},"sortOrder":0}]})"},
  };
  // The text is placed between single quotes in the SQL, so a new case must not contain a single
  // quote itself.
  for (const auto& [stored_text, listed] : cases) {
    const std::string id = save(doc_page("A"))["id"];
    exec("UPDATE custom_templates SET payload_json = '" + stored_text + "' WHERE id = '" + id +
         "'");
    const Json answer = list();
    // Templates from earlier rounds stay in the table, so this makes sure that the first entry is
    // the one just changed before its payload is compared.
    ASSERT_EQ(answer[0]["id"], id);
    EXPECT_EQ(to_json_text(answer[0]["payload"]), listed) << stored_text;
    tick();
  }
}

// The list and the save answer in JSON text, copying payloads already in the writer's form; the
// text must be what writing the read template gives, whatever was stored.
TEST_F(TemplateCommandsTest, AnswerTextEqualsTheWrittenTemplate) {
  // A payload with every list filled. The block's properties hold a boolean, a list of texts, a
  // table of texts, a number and a text, so each kind of property value is met once.
  const std::string written =
      R"({"blocks":[{"blockType":"table","content":"é字\"\\\n\u0001","plainText":"","props":)"
      R"({"checked":false,"headers":["a"],"rows":[["b","c"]],"fileSize":12,"dueAt":"d"},)"
      R"("sortOrder":-2}],"columns":[{"id":"c","name":"N","colType":"select","options":)"
      R"([{"id":"o","label":"L","color":"red"}],"width":180,"sortOrder":0}],)"
      R"("activeView":"board","groupByColId":"c","rows":[{"cells":{"c":{"a":[1.5,null]}},)"
      R"("sortOrder":3}]})";
  // The cells value is 126 objects deep and already stands inside three containers: the payload,
  // its rows list and the row. That makes 129 in all. PayloadScan hands on the same 3 as the depth
  // of the cells, so the copying path and the reading path have to agree on how deep is too deep.
  std::string deep = R"({"blocks":[],"columns":[],"activeView":null,"groupByColId":null,)"
                     R"("rows":[{"cells":)";
  for (int i = 0; i < 126; ++i) deep += R"({"a":)";
  deep += "1" + std::string(126, '}') + R"(,"sortOrder":0}]})";
  // Apart from the first and the deep one, each text strays from the writer's form: spaces, an
  // unknown member, 1.0 or -0 as an integer, properties that are null, misplaced, negative or
  // unknown, needless escapes, a number above the int64 range, repeated cell keys, a wrong type,
  // the array form, a cut-off text and no text at all. Some can be read and others cannot; both
  // must answer alike on either path.
  const std::string odd[] = {
      written,
      R"({ "blocks" : [] })",
      R"({"blocks":[],"columns":[],"activeView":null,"groupByColId":null,"rows":[],"x":1})",
      R"({"blocks":[{"blockType":"p","content":"","plainText":"","props":{},"sortOrder":1.0}]})",
      R"({"blocks":[{"blockType":"p","content":"","plainText":"","props":{},"sortOrder":-0}],)"
      R"("columns":[],"activeView":null,"groupByColId":null,"rows":[]})",
      R"({"blocks":[{"blockType":"p","content":"","plainText":"","props":{"color":null},)"
      R"("sortOrder":0}],"columns":[],"activeView":null,"groupByColId":null,"rows":[]})",
      R"({"blocks":[{"blockType":"p","content":"","plainText":"","props":{"dueAt":"x",)"
      R"("checked":true},"sortOrder":0}],"columns":[],"activeView":null,"groupByColId":null,)"
      R"("rows":[]})",
      R"({"blocks":[{"blockType":"p","content":"","plainText":"","props":{"fileSize":-1},)"
      R"("sortOrder":0}],"columns":[],"activeView":null,"groupByColId":null,"rows":[]})",
      R"({"blocks":[{"blockType":"\u00e9\/","content":"","plainText":"","props":{"zz":1},)"
      R"("sortOrder":12345678901234567890}],"columns":[],"activeView":null,)"
      R"("groupByColId":null,"rows":[]})",
      R"({"blocks":[],"columns":[],"activeView":null,"groupByColId":null,)"
      R"("rows":[{"cells":{"b":1,"a":2,"a":3},"sortOrder":0}]})",
      R"({"blocks":[],"columns":[],"activeView":7,"groupByColId":null,"rows":[]})",
      R"([[],[],"board"])",
      deep,
      R"({"blocks":[)",
      "",
  };
  Connection& conn = workspace().conn();
  for (const std::string& stored_text : odd) {
    // The title contains the text "payload":null with its quotes and the description a backslash,
    // so an answer that placed the payload by searching for such text, or left the names
    // unescaped, would differ.
    Statement insert = conn.prepare(
                               "INSERT INTO custom_templates (id, title, icon, description, "
                               "page_type, payload_json, created_at, updated_at) VALUES (?1, "
                               "'标题 \"payload\":null', '📄', 'a\\b', 'doc', ?2, ?3, ?3)")
                           .value();
    // stored() is read before the insert runs, so the 15 rows get the ids t0 to t14 and the
    // seconds 10 to 24. Starting at 10 keeps two digits, so the times sort as text in the order of
    // insertion.
    insert.bind(1, "t" + std::to_string(stored()))
        .bind(2, stored_text)
        .bind(3, "2026-01-01T00:00:" + std::to_string(10 + stored()) + "Z");
    ASSERT_TRUE(insert.run().ok());
  }
  const std::vector<StoredTemplate> listed = list_stored_templates(conn).value();
  ASSERT_EQ(listed.size(), std::size(odd));
  Json before = Json::array();
  for (const StoredTemplate& stored : listed) {
    // find_custom_template reads the stored payload into a tree, and serializing that is the
    // reference for the text answer. It has to succeed for the unreadable payloads too.
    const CustomTemplate read = find_custom_template(conn, stored.meta.id).value();
    before.push_back(serialize_custom_template(read));
    EXPECT_EQ(
        custom_template_json_text(stored.meta, template_payload_answer_text(stored.payload_json)),
        to_json_text(before.back()))
        << stored.payload_json;
  }
  // Checks the same through the command, which adds the brackets, the commas and the order of the
  // list.
  EXPECT_EQ(to_json_text(list()), to_json_text(before));

  const std::string page = doc_page("页 \"p\"");
  // The stored properties are in another order than the expected saves list them, and the second
  // block has a null and an unknown property, so the payload cannot simply repeat what the page
  // holds.
  workspace().add_block(page, "todo", "é\n\"", "\u0001", R"({"dueAt":"x","checked":true})", 1);
  workspace().add_block(page, "p", "", "", R"({"color":null,"zz":1})", 2);
  // Null takes the branch that inserts a new template, and "t0" the one that overwrites the first
  // row above.
  for (const Json& replace_id : {Json(nullptr), Json("t0")}) {
    const Json saved = save(page, Json{{"description", " 说明 "}}, replace_id);
    // The save answers from its own values, so this compares them with what the row really holds.
    // Comparing text also catches a different order of members.
    EXPECT_EQ(to_json_text(saved),
              to_json_text(serialize_custom_template(
                  find_custom_template(conn, saved["id"].get<std::string>()).value())));
  }
}

TEST_F(TemplateCommandsTest, ImportTakesDefaultsAndIgnoresIdsAndTimes) {
  // One item per concern: nothing given, an id and times that must not be kept, the array form
  // (id, title, icon, description, page type, payload), and a page type in the wrong case with a
  // blank icon.
  const Json items = Json::parse(R"([
    {},
    {"title": "  Mine ", "id": "keep-me", "createdAt": "2000-01-01T00:00:00Z", "extra": 1},
    ["x", "Row", "🔥", " d ", "database", {"activeView": "board", "junk": true}],
    {"pageType": "DATABASE", "icon": "  "}
  ])");
  EXPECT_EQ(ok("import_custom_templates", Json{{"items", items}}), 4);
  std::map<std::string, Json> by_title;
  for (const Json& item : list()) by_title[item["title"]] = item;
  ASSERT_EQ(by_title.size(), 3u);  // two are titled "导入的模板"
  EXPECT_EQ(by_title["Mine"]["pageType"], "doc");
  EXPECT_NE(by_title["Mine"]["id"], "keep-me");
  EXPECT_NE(by_title["Mine"]["createdAt"], "2000-01-01T00:00:00Z");
  EXPECT_EQ(by_title["Mine"]["createdAt"], by_title["Mine"]["updatedAt"]);
  EXPECT_EQ(by_title["Row"]["icon"], "🔥");
  EXPECT_EQ(by_title["Row"]["description"], "d");
  EXPECT_EQ(by_title["Row"]["pageType"], "database");
  // The unknown "junk" is dropped and the absent members are filled in before the payload is
  // stored.
  EXPECT_EQ(text("SELECT payload_json FROM custom_templates WHERE title = 'Row'"),
            R"({"blocks":[],"columns":[],"activeView":"board","groupByColId":null,"rows":[]})");
  // The map keeps one of the two templates with this title. Either will do, since an absent icon
  // and a blank one both become the default.
  EXPECT_EQ(by_title["导入的模板"]["icon"], "📄");
  // The three are the empty item, "Mine" and the one with "DATABASE", which is not the exact word
  // and so counts as a document.
  EXPECT_EQ(count("SELECT COUNT(*) FROM custom_templates WHERE page_type = 'doc'"), 3);
}

TEST_F(TemplateCommandsTest, ABadImportStoresNothing) {
  // Several lists put the bad item after good ones, so storing items while reading them would
  // leave rows behind. A null title is refused here, although null in a TemplateMeta means absent.
  const char* refused[] = {
      R"([{}, 3])",
      R"([{"title": null}])",
      R"([{"payload": null}])",
      R"([{}, {}, {"payload": {"blocks": [{"sortOrder": 1.5}]}}])",
      R"([["a","b","c","d","e",{},"g","h","i"]])",
      R"({"templates": []})",
  };
  for (const char* items : refused) {
    EXPECT_TRUE(error("import_custom_templates", Json{{"items", Json::parse(items)}})
                    .starts_with("invalid args `items` for command `import_custom_templates`"))
        << items;
  }
  // The third insert fails inside the database: the first two are rolled back with it.
  exec(
      "CREATE TEMP TRIGGER refuse_third BEFORE INSERT ON custom_templates "
      "WHEN NEW.title = 'third' BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // All three items can be read, so the failure comes from the third insert, when two rows are
  // already in the open transaction.
  const Json items = Json::parse(R"([{"title":"first"},{"title":"second"},{"title":"third"}])");
  EXPECT_EQ(error("import_custom_templates", Json{{"items", items}}), "SQLite error: refused");
  // Covers the refused lists above as well, since nothing is deleted in between.
  EXPECT_EQ(stored(), 0);
}

}  // namespace
}  // namespace quirlo::testing
