// Page images and printing in the real WebKit window: the interface paints the page through an
// SVG foreignObject onto canvases and prints from a sandboxed frame, which chromium proving it
// does not show for WebKit.
#include <gtest/gtest.h>

#include <mutex>

#include "shell/gtk/window_test_support.h"
#include "util/base64.h"

namespace quirlo {
namespace {

using window_testing::dispatch_calls;
using window_testing::main_window;
using window_testing::page_value;
using window_testing::wait_for_value;

// A page 15,000 px high once laid out 860 px wide: one tall embedded image.
std::string tall_page_html() {
  std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"15000\">"
      "<rect width=\"10\" height=\"15000\" fill=\"red\"/></svg>";
  return "<!doctype html><html><head><meta charset=\"utf-8\"><title>长图页面</title>"
         "<style>body{margin:0;font-family:sans-serif} img{display:block}</style></head><body>"
         "<img alt=\"远程\" src=\"https://example.invalid/a.png\">"
         "<img src=\"data:image/svg+xml;base64," +
         encode_base64(svg) +
         "\"><footer>页脚</footer><script>parent.document.title='ran'</script></body></html>";
}

// Width and height from a PNG data URL's header; {0, 0} when it is not one.
std::pair<uint32_t, uint32_t> png_size(const std::string& data_url) {
  const std::string prefix = "data:image/png;base64,";
  if (!data_url.starts_with(prefix)) return {0, 0};
  Result<std::string> bytes = decode_base64(data_url.substr(prefix.size()), Padding::required);
  if (!bytes.ok() || bytes->size() < 24) return {0, 0};
  auto word = [&](size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<uint8_t>((*bytes)[at + i]);
    return value;
  };
  return {word(16), word(20)};
}

using ExportWindowTest = window_testing::WindowTest;

TEST_F(ExportWindowTest, PageImagesArePaintedAndPrintingUsesASandboxedFrame) {
  window_testing::ServedWorkspace served;
  testing::TestWorkspace& workspace = served.workspace;
  Dispatcher& dispatcher = served.dispatcher;
  std::string page_id = workspace.add_page("长图页面");
  workspace.add_block(page_id, "paragraph", "<p>正文</p>", "正文");
  ASSERT_TRUE(dispatcher
                  .handle("export_page_html",
                          [](CommandCall&) -> Result<Json> {
                            return Json{{"filename", "长图页面"}, {"html", tall_page_html()}};
                          })
                  .ok());
  std::mutex saved_mutex;
  std::vector<std::string> saved;
  ASSERT_TRUE(dispatcher
                  .handle("save_export_images",
                          [&](CommandCall& call) -> Result<Json> {
                            TRY(call.args().text("filename"));
                            std::vector<std::string> parts = TRY(call.args().text_list("parts"));
                            std::lock_guard<std::mutex> hold(saved_mutex);
                            saved = std::move(parts);
                            return Json("/tmp/长图页面.png");
                          })
                  .ok());
  auto shell = make_gtk_shell(dispatch_calls(dispatcher));
  ASSERT_TRUE(shell.ok());
  ASSERT_TRUE((*shell)->create_window(main_window()).ok());
  GtkShell& window = **shell;

  const std::string row = "[data-page-row-id=\"" + page_id + "\"]";
  EXPECT_EQ(wait_for_value(window, "main",
                           "const row = document.querySelector('" + row +
                               "'); if (!row) return null; row.click(); return true;"),
            true);
  const std::string chip = R"js(
    const open = document.querySelector(".nb-page-menu-btn");
    if (!open || !document.querySelector(".nb-page-title")) return null;
    if (!document.querySelector(".nb-page-menu")) open.click();
    const chip = document.querySelector(`.nb-export-chip[title="${title}"]`);
    if (!chip) return null;
    chip.click();
    return true;
  )js";
  EXPECT_EQ(wait_for_value(window, "main", "const title = '导出为 图片 (.png)';" + chip), true);
  EXPECT_EQ(wait_for_value(window, "main", R"js(
    const toast = document.querySelector(".nb-toast");
    return toast && toast.textContent.startsWith("已导出 ") ? toast.textContent : null;
  )js"),
            "已导出 3 张图片：/tmp/长图页面.png");
  {
    std::lock_guard<std::mutex> hold(saved_mutex);
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_EQ(png_size(saved[0]), std::make_pair(1720u, 14000u));
    EXPECT_EQ(png_size(saved[1]), std::make_pair(1720u, 14000u));
    EXPECT_EQ(png_size(saved[2]).first, 1720u);
    EXPECT_GT(png_size(saved[2]).second, 1000u);
  }

  // The frame's print is replaced so no dialog opens; what it would print is recorded.
  ASSERT_TRUE(page_value(window, "main", R"js(
    const base = Object.getOwnPropertyDescriptor(HTMLIFrameElement.prototype, "contentWindow");
    Object.defineProperty(HTMLIFrameElement.prototype, "contentWindow", {
      configurable: true,
      get() {
        const view = base.get.call(this);
        const frame = this;
        if (view) view.print = () => {
          const doc = frame.contentDocument;
          window.printed = {
            sandbox: frame.getAttribute("sandbox"),
            title: doc.title,
            wrapped: doc.querySelector("table.zo-print-frame img") !== null,
          };
        };
        return view;
      },
    });
    return true;
  )js")
                  .ok());
  EXPECT_EQ(wait_for_value(window, "main", "const title = '导出为 PDF (.pdf)';" + chip), true);
  Json printed = wait_for_value(window, "main", "return window.printed || null;");
  EXPECT_EQ(printed["sandbox"], "allow-same-origin allow-modals");
  EXPECT_EQ(printed["title"], "长图页面");
  EXPECT_EQ(printed["wrapped"], true);
  // The page's own script never ran.
  EXPECT_NE(*page_value(window, "main", "return document.title;"), "ran");
}

}  // namespace
}  // namespace quirlo
