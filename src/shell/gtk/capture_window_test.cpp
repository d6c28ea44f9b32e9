// Capture in the real desktop window: the quick-capture window appending to the inbox, and the
// web clipper making a page from a loopback site with its image stored locally.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "attachments/attachments.h"
#include "dispatch/dispatcher.h"
#include "markdown/markdown_commands.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/window_test_support.h"
#include "util/http_client_testing.h"
#include "web/web.h"

namespace quirlo {
namespace {

using window_testing::dispatch_calls;
using window_testing::main_window;
using window_testing::wait_for_value;

// A 1 × 1 PNG.
constexpr unsigned char kPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
    0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
    0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78,
    0xda, 0x63, 0xfc, 0xcf, 0xc0, 0x50, 0x0f, 0x00, 0x04, 0x85, 0x01, 0x80, 0x84, 0xa9,
    0x8c, 0x21, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82,
};

// Joins a real shell to a served workspace for each test. Calls from a page are noted in commands_
// and then go to the dispatcher, so a test can drive the page with scripts and check both what was
// asked for and what was stored.
class CaptureWindowTest : public window_testing::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // A skip or a fatal failure in the base SetUp returns only from that function, so it has to be
    // looked for here before a shell is made.
    if (IsSkipped() || HasFatalFailure()) return;
    Dispatcher& dispatcher = served_.dispatcher;
    register_markdown_page_commands(dispatcher, served_.hooks);
    register_web_commands(dispatcher);
    register_attachment_commands(dispatcher, served_.states);
    PageCallHandler dispatch = dispatch_calls(dispatcher);
    auto shell = make_gtk_shell([this, dispatch](const std::string& name, Json args,
                                                 const std::string& label,
                                                 std::function<void(CommandReply)> done) {
      // The name is noted before the call is handed on, so commands_ also holds calls that have
      // not been answered yet.
      commands_.add(name);
      dispatch(name, std::move(args), label, std::move(done));
    });
    ASSERT_TRUE(shell.ok());
    shell_ = std::move(shell).value();
  }

  // Members are destroyed in reverse order: the shell goes first, while the recorder and the
  // dispatcher its handler uses still exist.
  window_testing::ServedWorkspace served_;
  window_testing::CallNames commands_;  // the pages' commands so far
  std::unique_ptr<GtkShell> shell_;
};

// Types into the capture field, submits with Enter, and reads the stored blocks back through the
// page's own connection to the shell.
TEST_F(CaptureWindowTest, QuickCaptureWindowAppendsToTheInbox) {
  ASSERT_TRUE(shell_->create_window(window_testing::quick_window()).ok());
  // The text is set through the prototype's setter, which passes by any value property defined on
  // the element itself, and the input event then announces it as typing would. Returning null
  // means the page is not ready and the script is to run again.
  EXPECT_EQ(wait_for_value(*shell_, "quick", R"js(
    const field = document.querySelector("textarea[aria-label='快速记录内容']");
    if (!field || !document.body.classList.contains("is-quick-window")) return null;
    const set = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set;
    set.call(field, "[] buy milk\n\nnotes <b>");
    field.dispatchEvent(new Event("input", { bubbles: true }));
    field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    return true;
  )js"),
            true);
  // The confirmation text is awaited first, so the blocks are not read before the capture has been
  // stored. The last three are taken because the capture is appended, and whatever the inbox
  // already held comes before them.
  Json blocks = wait_for_value(*shell_, "quick", R"js(
    if (!document.body.textContent.includes("已存入收件箱")) return null;
    const settings = await window.__QUIRLO_SHELL__.invoke("get_settings", {});
    const detail = await window.__QUIRLO_SHELL__.invoke("get_page_detail",
      { id: settings["quickCapture.inboxId"] });
    return detail.blocks.slice(-3).map((block) => [block.blockType, block.plainText, block.content]);
  )js");
  EXPECT_EQ(blocks, Json::parse(R"([["todo", "buy milk", "buy milk"], ["paragraph", "", ""],
                                    ["paragraph", "notes <b>", "notes &lt;b&gt;"]])"));
}

TEST_F(CaptureWindowTest, QuickWindowLoadsUnseenOnceTheMainWindowHasStarted) {
  WindowSpec main = main_window();
  std::vector<std::string> before_quick;
  // The list is copied before the quick window is created, so no command of that window can be
  // mistaken for one the main window sent.
  main.on_started = [this, &before_quick] {
    before_quick = commands_.list();
    WindowSpec quick = window_testing::quick_window();
    quick.shown = false;
    // A failed assertion leaves only this callback, not the test; the wait for the window below
    // then fails as well.
    ASSERT_TRUE(shell_->create_window(quick).ok());
  };
  ASSERT_TRUE(shell_->create_window(main).ok());
  // The callback runs while the loop turns, so before_quick can be read only after this wait has
  // seen the quick window.
  ASSERT_TRUE(window_testing::spin_until([this] { return shell_->window_exists("quick"); }));
  // Its web process started only after the main window's start had read the page list.
  EXPECT_NE(std::find(before_quick.begin(), before_quick.end(), "list_pages"), before_quick.end());
  // Its page is ready to type in before the window was ever on the screen.
  EXPECT_EQ(wait_for_value(*shell_, "quick", R"js(
    return document.querySelector("textarea[aria-label='快速记录内容']") ? true : null;
  )js"),
            true);
  EXPECT_FALSE(shell_->is_window_visible("quick").value());
  ASSERT_TRUE(shell_->show_window("quick").ok());
  EXPECT_TRUE(shell_->is_window_visible("quick").value());
  // A width above zero shows that the field is laid out in the window now on the screen, not
  // merely present in the document.
  EXPECT_EQ(wait_for_value(*shell_, "quick", R"js(
    const field = document.querySelector("textarea[aria-label='快速记录内容']");
    return field && field.getBoundingClientRect().width > 0 ? true : null;
  )js"),
            true);
}

// Serves an article and its picture from this machine, clips it through the dialog, and checks the
// page that results.
TEST_F(CaptureWindowTest, ClipperMakesAPageWithALocalImage) {
  testing::LoopbackServer site;
  site.server().Get("/article", [](const httplib::Request&, httplib::Response& response) {
    // Forty repeats of ten characters give 400 per paragraph, 800 in all, beside a nav element
    // whose text must not be clipped.
    std::string words;
    for (int i = 0; i < 40; ++i) words += "storyword ";
    response.set_content(
        "<html><head><meta property='og:title' content='Desk clip'></head><body>"
        "<nav>navigation</nav><article><p>" +
            words + "</p><p>" + words +
            "</p><p><img src='/pic.png' alt='pic'></p></article></body></html>",
        "text/html; charset=utf-8");
  });
  // The picture holds zero bytes, so the string is built from the whole range and not from a C
  // string, which would end at the first one.
  site.server().Get("/pic.png", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(std::string(std::begin(kPng), std::end(kPng)), "image/png");
  });
  site.start();
  ASSERT_TRUE(shell_->create_window(main_window()).ok());
  const std::string open = "window.dispatchEvent(new CustomEvent('quirlo:clip', { detail: '" +
                           site.url("/article") + "' }));";
  // Every run that gets past the loading check sends the clip event again, then gives the dialog
  // 100 ms to show an enabled button. A run that finds none returns null and the next one starts
  // over.
  EXPECT_EQ(wait_for_value(*shell_, "main", R"js(
    if (!document.querySelector(".nb-app-shell") || document.querySelector(".nb-main-loading"))
      return null;
    )js" + open + R"js(
    await new Promise((done) => setTimeout(done, 100));
    const button = [...document.querySelectorAll("[role=dialog] button")]
      .find((element) => element.textContent === "剪藏");
    if (!button || button.disabled) return null;
    button.click();
    return true;
  )js"),
            true);
  // Waits for a page with the site's og:title and for an image block whose address is a data URL;
  // one still pointing at the site would keep it waiting.
  Json clipped = wait_for_value(*shell_, "main", R"js(
    const pages = await window.__QUIRLO_SHELL__.invoke("list_pages", {});
    const page = pages.find((listed) => listed.title === "Desk clip");
    if (!page) return null;
    const detail = await window.__QUIRLO_SHELL__.invoke("get_page_detail", { id: page.id });
    const image = detail.blocks.find((block) => block.blockType === "image");
    if (!image || !image.props.url.startsWith("data:image/png;base64,")) return null;
    const text = detail.blocks.map((block) => block.plainText).join("\n");
    return [text.includes("storyword"), text.includes("navigation"),
            document.querySelector(".nb-page-title").value];
  )js");
  // The article's words are there, the navigation text is not, and the open page's title field
  // shows the clipped title.
  EXPECT_EQ(clipped, Json::parse(R"([true, false, "Desk clip"])"));
}

}  // namespace
}  // namespace quirlo
