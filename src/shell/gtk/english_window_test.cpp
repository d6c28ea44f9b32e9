// The English mode in the real desktop window: chosen, it translates the interface and leaves
// what the user wrote alone, and it goes back to Chinese without a reload.
#include <gtest/gtest.h>

#include <string>

#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/window_test_support.h"

namespace quirlo {
namespace {

using window_testing::dispatch_calls;
using window_testing::main_window;
using window_testing::wait_for_value;

using EnglishWindowTest = window_testing::WindowTest;

TEST_F(EnglishWindowTest, TranslatesTheInterfaceButNotTheNotes) {
  window_testing::ServedWorkspace served;
  // A title and a text that are interface texts with English entries too.
  std::string page_id = served.workspace.add_page("待办");
  served.workspace.add_block(page_id, "paragraph", "<p>保存</p>", "保存");
  auto shell = make_gtk_shell(dispatch_calls(served.dispatcher));
  ASSERT_TRUE(shell.ok());
  ASSERT_TRUE((*shell)->create_window(main_window()).ok());
  GtkShell& window = **shell;

  // The desktop's language in these tests is Chinese; English is chosen and the window reloads.
  EXPECT_EQ(wait_for_value(window, "main", R"js(
    if (!document.querySelector(".nb-sidebar")) return null;
    localStorage.setItem("quirlo.uiLang", "en");
    setTimeout(() => location.reload(), 0);
    return document.documentElement.lang;
  )js"),
            "zh-CN");
  const std::string row = "[data-page-row-id=\"" + page_id + "\"]";
  EXPECT_EQ(wait_for_value(window, "main", "const row = document.querySelector('" + row + R"js(');
    if (!row || document.documentElement.lang !== "en") return null;
    const sidebar = document.querySelector(".nb-sidebar").textContent;
    if (!sidebar.includes("New page")) return null;
    row.click();
    return sidebar.includes("新建页面");
  )js"),
            false);
  EXPECT_EQ(wait_for_value(window, "main", R"js(
    const block = document.querySelector(".nb-page-view .nb-editor-block");
    if (!block || block.textContent === "") return null;
    return [block.textContent, document.querySelector(".nb-page-title").value,
            document.querySelector(".nb-tree-title").textContent];
  )js"),
            Json::parse(R"(["保存", "待办", "待办"])"));

  EXPECT_EQ(wait_for_value(window, "main", R"js(
    window.dispatchEvent(new CustomEvent("quirlo:ui-lang-changed", { detail: "zh" }));
    await new Promise((done) => setTimeout(done, 0));
    return document.querySelector(".nb-sidebar").textContent.includes("新建页面") || null;
  )js"),
            true);
}

}  // namespace
}  // namespace quirlo
