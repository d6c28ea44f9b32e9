// Typing in the page editor of the desktop window, with the keys pressed through the X server as a
// user's are: WebKitGTK hands key events and the selection to the page its own way.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/window_test_support.h"
#include "shell/gtk/x_keyboard.h"

namespace quirlo {
namespace {

using testing::exec_sql;
using window_testing::activate;
using window_testing::dispatch_calls;
using window_testing::main_window;
using window_testing::open_page;
using window_testing::page_value;
using window_testing::press_key;
using window_testing::spin_until;
using window_testing::type_text;
using window_testing::wait_for_value;

// Focuses the open page's first block and switches to the source view with its chord.
void enter_source_view(GtkShell& shell) {
  ASSERT_TRUE(page_value(shell, "main",
                         "document.querySelector('.nb-page-view .nb-editor-editable').focus();"
                         "return true;")
                  .ok());
  press_key(XK_slash, true);
}

// What the store holds for the page: each block's id, type, text and the props named.
std::string stored_blocks_script(const std::string& page_id) {
  return R"js(
    const detail = await window.__QUIRLO_SHELL__.invoke("get_page_detail", { id: ")js" +
         page_id + R"js(" });
    return detail.blocks.map((block) => [block.id, block.blockType, block.plainText,
      block.props.dueAt ?? null, block.props.color ?? null]);
  )js";
}

// Polls the store until `done` holds for what `stored_blocks_script` answers; the last answer.
Json stored_until(GtkShell& shell, const std::string& page_id,
                  const std::function<bool(const Json&)>& done) {
  Json last;
  spin_until([&] {
    auto answer = page_value(shell, "main", stored_blocks_script(page_id));
    if (answer.ok()) last = *answer;
    return done(last);
  });
  return last;
}

using EditorWindowTest = window_testing::WindowTest;

// The gutter's menu closes on the first typed key: the Markdown mark converts the block and Enter
// starts the next line, as in any block.
TEST_F(EditorWindowTest, TextTypedInABlockAddedFromTheGutterKeepsItsKindAndEnterStartsALine) {
  window_testing::ServedWorkspace served;
  const std::string page_id = served.workspace.add_page("写作");
  const std::string first = served.workspace.add_block(page_id, "paragraph", "first", "first");
  auto made = make_gtk_shell(dispatch_calls(served.dispatcher));
  ASSERT_TRUE(made.ok());
  GtkShell& shell = **made;
  ASSERT_TRUE(shell.create_window(main_window()).ok());
  open_page(shell, "写作");
  ASSERT_EQ(wait_for_value(shell, "main", R"js(
    const add = document.querySelector(".nb-page-view .nb-editor-gutter-add");
    if (!add) return null;
    if (!document.querySelector(".nb-slash-menu")) add.click();
    return document.querySelectorAll(".nb-page-view .nb-editor-block-row").length === 2 &&
      document.querySelector(".nb-slash-menu") &&
      document.activeElement?.closest(".nb-editor-block-row") ? true : null;
  )js"),
            true);

  type_text("## Notes");
  press_key(XK_Return);
  type_text("next");
  // Each block's id, type and text, the new ones' ids left out.
  const auto shown = [&](const Json& blocks) {
    Json kinds = Json::array();
    for (const Json& block : blocks) {
      kinds.push_back(
          Json::array({block[0] == first ? Json("first") : Json("new"), block[1], block[2]}));
    }
    return kinds;
  };
  const Json expected = Json::array({Json::array({"first", "paragraph", "first"}),
                                     Json::array({"new", "heading2", "Notes"}),
                                     Json::array({"new", "paragraph", "next"})});
  const Json blocks =
      stored_until(shell, page_id, [&](const Json& now) { return shown(now) == expected; });
  EXPECT_EQ(shown(blocks), expected) << to_json_text(blocks);
}

// A long page (the editor keeps only the rows near the view and counts the page in slices) opens
// in the window and takes keys at once: the edit is saved and the status bar counts the whole
// page with it. A title typed long wraps, and the field, sized by a hidden copy of its text,
// shows every line.
TEST_F(EditorWindowTest, ALongPageTakesKeysAsSoonAsItOpens) {
  constexpr int kBlocks = 3000;
  window_testing::ServedWorkspace served;
  const std::string page_id = served.workspace.add_page("长页");
  std::string first;
  exec_sql(served.workspace.conn(), "BEGIN");
  for (int at = 0; at < kBlocks; ++at) {
    const std::string text = "line " + std::to_string(at);
    const std::string id = served.workspace.add_block(page_id, "paragraph", text, text, "{}", at);
    if (at == 0) first = id;
  }
  exec_sql(served.workspace.conn(), "COMMIT");
  auto made = make_gtk_shell(dispatch_calls(served.dispatcher));
  ASSERT_TRUE(made.ok());
  GtkShell& shell = **made;
  ASSERT_TRUE(shell.create_window(main_window()).ok());
  open_page(shell, "长页");
  ASSERT_EQ(wait_for_value(shell, "main",
                           R"js(
    const field = document.querySelector('.nb-page-view [data-block-editable-id=")js" +
                               first +
                               R"js("]');
    if (!field) return null;
    field.focus();
    const selection = window.getSelection();
    selection.selectAllChildren(field);
    selection.collapseToEnd();
    return true;
  )js"),
            true);
  type_text(" more");
  const Json blocks = stored_until(shell, page_id, [&](const Json& now) {
    return now.is_array() && !now.empty() && now[0][2] == "line 0 more";
  });
  ASSERT_FALSE(blocks.empty());
  EXPECT_EQ(blocks[0][2], "line 0 more");
  EXPECT_EQ(blocks.size(), static_cast<size_t>(kBlocks));
  // Two words a line and the one typed.
  const std::string counted = "字数 " + std::to_string(kBlocks * 2 + 1) + " ·";
  EXPECT_EQ(wait_for_value(shell, "main",
                           "return document.querySelector('.nb-statusbar')?.textContent"
                           ".includes('" +
                               counted + "') ? true : null;"),
            true);

  ASSERT_TRUE(page_value(shell, "main", R"js(
    const field = document.querySelector(".nb-page-title");
    field.focus();
    field.setSelectionRange(field.value.length, field.value.length);
    return true;
  )js")
                  .ok());
  for (int part = 0; part < 3; ++part) type_text(" a title long enough to wrap onto more lines");
  EXPECT_EQ(wait_for_value(shell, "main", R"js(
    const field = document.querySelector(".nb-page-title");
    const line = parseFloat(getComputedStyle(field).lineHeight);
    return field.value.length > 130 && field.clientHeight > 2 * line &&
      field.scrollHeight - field.clientHeight < line / 2 ? true : null;
  )js"),
            true);
}

// A letter typed before a line's Markdown mark makes it a paragraph for a moment; taken back,
// the line is its old block again, id, reminder and colour.
TEST_F(EditorWindowTest, ALineTypedOnAndBackInTheSourceViewKeepsItsBlock) {
  window_testing::ServedWorkspace served;
  const std::string page_id = served.workspace.add_page("源码");
  const std::string todo =
      served.workspace.add_block(page_id, "todo", "call the bank", "call the bank",
                                 R"({"checked":false,"dueAt":"2031-03-04T09:30"})", 0);
  const std::string callout =
      served.workspace.add_block(page_id, "callout", "keep receipts", "keep receipts",
                                 R"({"calloutIcon":"💡","color":"purple"})", 1);
  auto made = make_gtk_shell(dispatch_calls(served.dispatcher));
  ASSERT_TRUE(made.ok());
  GtkShell& shell = **made;
  ASSERT_TRUE(shell.create_window(main_window()).ok());
  open_page(shell, "源码");
  enter_source_view(shell);

  for (const char* start : {"- [ ] call", "> [!NOTE]"}) {
    const std::string line = start;
    ASSERT_EQ(wait_for_value(shell, "main",
                             R"js(
      const area = document.querySelector(".nb-editor-source-textarea");
      const at = area?.value.indexOf(")js" +
                                 line + R"js(") ?? -1;
      if (at < 0) return null;
      area.focus();
      area.setSelectionRange(at, at);
      return true;
    )js"),
              true);
    type_text("x");
    ASSERT_EQ(wait_for_value(shell, "main",
                             "return document.querySelector('.nb-editor-source-textarea')"
                             ".value.includes('x" +
                                 line + "') ? true : null;"),
              true);
    press_key(XK_BackSpace);
    ASSERT_EQ(wait_for_value(shell, "main",
                             "return document.querySelector('.nb-editor-source-textarea')"
                             ".value.includes('x" +
                                 line + "') ? null : true;"),
              true);
  }
  // Back in the canvas the rows show the edit at once; the store has it once saved.
  press_key(XK_slash, true);
  EXPECT_EQ(wait_for_value(shell, "main", R"js(
    const rows = [...document.querySelectorAll(".nb-page-view .nb-editor-block-row")];
    const saved = document.querySelector('[data-testid="save-state"]')?.textContent;
    if (rows.length === 0 || !saved?.includes("已保存")) return null;
    return rows.map((row) => row.dataset.blockId);
  )js"),
            Json::array({todo, callout}));
  const Json expected =
      Json::array({Json::array({todo, "todo", "call the bank", "2031-03-04T09:30", nullptr}),
                   Json::array({callout, "callout", "keep receipts", nullptr, "purple"})});
  EXPECT_EQ(stored_until(shell, page_id, [&](const Json& now) { return now == expected; }),
            expected);
}

// Puts the caret in the source text area right after `text`; true once it is there.
std::string caret_after_script(const std::string& text) {
  return R"js(
    const area = document.querySelector(".nb-editor-source-textarea");
    const at = area?.value.indexOf(")js" +
         text + R"js(") ?? -1;
    if (at < 0) return null;
    area.focus();
    area.setSelectionRange(at + )js" +
         std::to_string(text.size()) + R"js(, at + )js" + std::to_string(text.size()) + R"js();
    return true;
  )js";
}

std::string source_includes_script(const std::string& text) {
  return "return document.querySelector('.nb-editor-source-textarea')?.value.includes('" + text +
         "') ? true : null;";
}

TEST_F(EditorWindowTest, LinesCutAndPastedInTheSourceViewKeepTheirBlocksAndReminders) {
  window_testing::ServedWorkspace served;
  const std::string page_id = served.workspace.add_page("搬行");
  const std::string bank =
      served.workspace.add_block(page_id, "todo", "call the bank", "call the bank",
                                 R"({"checked":false,"dueAt":"2031-03-04T09:30"})", 0);
  const std::string rent =
      served.workspace.add_block(page_id, "todo", "pay the rent", "pay the rent",
                                 R"({"checked":false,"dueAt":"2031-05-06T18:00"})", 1);
  const std::string tail =
      served.workspace.add_block(page_id, "paragraph", "tail", "tail", "{}", 2);
  auto made = make_gtk_shell(dispatch_calls(served.dispatcher));
  ASSERT_TRUE(made.ok());
  GtkShell& shell = **made;
  ASSERT_TRUE(shell.create_window(main_window()).ok());
  open_page(shell, "搬行");
  enter_source_view(shell);

  // The rent line cut with the keyboard and pasted above the bank line.
  ASSERT_EQ(wait_for_value(shell, "main", R"js(
    const area = document.querySelector(".nb-editor-source-textarea");
    const line = "- [ ] pay the rent\n";
    const at = area?.value.indexOf(line) ?? -1;
    if (at < 0) return null;
    area.focus();
    area.setSelectionRange(at, at + line.length);
    return true;
  )js"),
            true);
  press_key(XK_x, true);
  ASSERT_EQ(wait_for_value(shell, "main",
                           "return document.querySelector('.nb-editor-source-textarea')"
                           ".value.includes('rent') ? null : true;"),
            true);
  ASSERT_EQ(wait_for_value(shell, "main", R"js(
    const area = document.querySelector(".nb-editor-source-textarea");
    area.focus();
    area.setSelectionRange(0, 0);
    return true;
  )js"),
            true);
  press_key(XK_v, true);
  ASSERT_EQ(wait_for_value(shell, "main",
                           "return document.querySelector('.nb-editor-source-textarea')"
                           ".value.startsWith('- [ ] pay the rent') ? true : null;"),
            true);

  const Json expected =
      Json::array({Json::array({rent, "todo", "pay the rent", "2031-05-06T18:00", nullptr}),
                   Json::array({bank, "todo", "call the bank", "2031-03-04T09:30", nullptr}),
                   Json::array({tail, "paragraph", "tail", nullptr, nullptr})});
  EXPECT_EQ(stored_until(shell, page_id, [&](const Json& now) { return now == expected; }),
            expected);
}

// A window in the source view and another in the block editor on one page: the source window
// takes the other's save into its text, and its next line does not write its older text back.
TEST_F(EditorWindowTest, ASourceWindowKeepsTheSaveOfAWindowBesideIt) {
  window_testing::ServedWorkspace served;
  const std::string page_id = served.workspace.add_page("两窗");
  for (int at = 0; at < 3; ++at) {
    const std::string text = std::string("block ") + "abc"[at];
    served.workspace.add_block(page_id, "paragraph", text, text, "{}", at);
  }
  auto made = make_gtk_shell(dispatch_calls(served.dispatcher));
  ASSERT_TRUE(made.ok());
  GtkShell& shell = **made;
  ASSERT_TRUE(shell.create_window(main_window()).ok());
  open_page(shell, "两窗");
  WindowSpec beside = main_window();
  beside.label = "beside";
  beside.url = "index.html?page=" + page_id;
  ASSERT_TRUE(shell.create_window(beside).ok());
  ASSERT_EQ(wait_for_value(shell, "beside",
                           "return document.querySelectorAll('.nb-page-view .nb-editor-block-row')"
                           ".length === 3 ? true : null;"),
            true);

  activate(shell, "main");
  enter_source_view(shell);
  ASSERT_EQ(wait_for_value(shell, "main", caret_after_script("block a")), true);
  type_text(" SRC");
  auto texts = [&](const Json& now) {
    Json list = Json::array();
    for (const Json& row : now) list.push_back(row[2]);
    return list;
  };
  stored_until(shell, page_id, [&](const Json& now) {
    return texts(now) == Json::array({"block a SRC", "block b", "block c"});
  });

  activate(shell, "beside");
  ASSERT_EQ(wait_for_value(shell, "beside", std::string(window_testing::kCaretAtEnd) + R"js(
    const rows = [...document.querySelectorAll(".nb-page-view .nb-editor-editable")];
    const row = rows.find((element) => element.textContent === "block b");
    if (!row) return null;
    caret_at_end(row);
    return true;
  )js"),
            true);
  type_text(" WYS");
  stored_until(shell, page_id, [&](const Json& now) {
    return texts(now) == Json::array({"block a SRC", "block b WYS", "block c"});
  });

  activate(shell, "main");
  ASSERT_EQ(wait_for_value(shell, "main", source_includes_script("block b WYS")), true);
  ASSERT_EQ(wait_for_value(shell, "main", caret_after_script("block c")), true);
  type_text(" SRC");
  const Json expected = Json::array({"block a SRC", "block b WYS", "block c SRC"});
  EXPECT_EQ(
      texts(stored_until(shell, page_id, [&](const Json& now) { return texts(now) == expected; })),
      expected);
  EXPECT_EQ(wait_for_value(shell, "beside", R"js(
    const rows = [...document.querySelectorAll(".nb-page-view .nb-editor-editable")];
    const shown = rows.map((row) => row.textContent);
    return shown.join("|") === "block a SRC|block b WYS|block c SRC" ? true : null;
  )js"),
            true);
}

}  // namespace
}  // namespace quirlo
