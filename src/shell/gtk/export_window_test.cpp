// Page images and printing in the real WebKit window with the real export commands: the
// interface paints the page through an SVG foreignObject onto canvases and prints from a
// sandboxed frame; that chromium can do both says nothing of WebKit.
#include <gtest/gtest.h>

#include "commands/export_commands.h"
#include "shell/gtk/window_test_support.h"
#include "support/temp_dir.h"
#include "util/base64.h"

namespace quirlo {
namespace {

using window_testing::dispatch_calls;
using window_testing::main_window;
using window_testing::page_value;
using window_testing::wait_for_value;

// Width and height from a PNG file's header; {0, 0} when it is not one.
std::pair<uint32_t, uint32_t> png_size(const std::filesystem::path& path) {
  std::string bytes = testing::read_text(path);
  if (bytes.size() < 24 || bytes.substr(1, 3) != "PNG") return {0, 0};
  auto word = [&](size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<uint8_t>(bytes[at + i]);
    return value;
  };
  return {word(16), word(20)};
}

using ExportWindowTest = window_testing::WindowTest;

TEST_F(ExportWindowTest, PageImagesArePaintedAndPrintingUsesASandboxedFrame) {
  window_testing::ServedWorkspace served;
  testing::TestWorkspace& workspace = served.workspace;
  Dispatcher& dispatcher = served.dispatcher;
  // A page 15,000 px high once laid out 860 px wide: one tall embedded image.
  std::string tall = encode_base64(
      "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='15000'>"
      "<rect width='10' height='15000' fill='red'/></svg>");
  std::string page_id = workspace.add_page("长图页面");
  workspace.add_block(page_id, "image", "", "",
                      R"({"url":"data:image/svg+xml;base64,)" + tall + R"("})");
  testing::TempDir out;
  register_export_commands(dispatcher, served.states,
                           [&out](const SaveDialogSpec&) -> Result<std::optional<std::string>> {
                             return std::optional<std::string>((out / "长图.png").string());
                           });
  auto shell = make_gtk_shell(dispatch_calls(dispatcher));
  ASSERT_TRUE(shell.ok());
  ASSERT_TRUE((*shell)->create_window(main_window()).ok());
  GtkShell& window = **shell;

  const std::string row = "[data-page-row-id=\"" + page_id + "\"]";
  EXPECT_EQ(wait_for_value(window, "main",
                           "const row = document.querySelector('" + row +
                               "'); if (!row) return null; row.click(); return true;"),
            true);
  // The editor shows the SVG image as an image element's source.
  EXPECT_EQ(wait_for_value(window, "main", R"js(
    const image = document.querySelector(".nb-editor-image img");
    return image && image.complete && image.naturalHeight === 15000 ? image.src.slice(0, 19) : null;
  )js"),
            "data:image/svg+xml;");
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
            "已导出 3 张图片：" + (out / "长图.png").string());
  EXPECT_EQ(png_size(out / "长图.png"), std::make_pair(1720u, 14000u));
  EXPECT_EQ(png_size(out / "长图-2.png"), std::make_pair(1720u, 14000u));
  EXPECT_EQ(png_size(out / "长图-3.png").first, 1720u);
  EXPECT_GT(png_size(out / "长图-3.png").second, 1000u);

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
            titled: doc.title.includes("长图页面"),
            wrapped: doc.querySelector("table.zo-print-frame > tbody img") !== null,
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
  EXPECT_EQ(printed["titled"], true);
  EXPECT_EQ(printed["wrapped"], true);
}

}  // namespace
}  // namespace quirlo
