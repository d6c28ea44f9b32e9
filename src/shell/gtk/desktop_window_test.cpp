// What a user meets in the real desktop window, under a window manager, in a Chinese and in a C
// locale: faces of the right kind for every font stack, the start's reads run and each start
// module and style sheet fetched once, text typed and saved, the lock screen's focus after
// "立即锁定", the dark theme's import dialog, and a whole folder chosen and imported.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "importer/importer.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/window_test_support.h"
#include "support/temp_dir.h"
#include "util/json_text.h"

namespace quirlo {
namespace {

namespace fs = std::filesystem;
using window_testing::dispatch_calls;
using window_testing::main_window;
using window_testing::wait_for_value;

// A fingerprint of text drawn in a font on a canvas in the page (which takes the page's language),
// and the widths of "iiii" and "MMMM". The stacks are the interface's own.
constexpr const char* kFaces = R"js(
  if (!document.querySelector(".nb-sidebar")) return null;
  const root = getComputedStyle(document.documentElement);
  const stack = (name) => root.getPropertyValue(name).trim();
  const canvas = document.createElement("canvas");
  canvas.width = 160;
  canvas.height = 64;
  document.body.append(canvas);
  const context = canvas.getContext("2d");
  const drawn = (font, text) => {
    context.clearRect(0, 0, canvas.width, canvas.height);
    context.font = `40px ${font}`;
    context.fillText(text, 4, 48);
    const data = context.getImageData(0, 0, canvas.width, canvas.height).data;
    let print = 0;
    for (let i = 3; i < data.length; i += 4) print = (print * 31 + data[i] * (i % 997)) % 1000000007;
    return print;
  };
  const width = (font, text) => {
    context.font = `20px ${font}`;
    return context.measureText(text).width;
  };
  const mono = stack("--font-mono"), serif = stack("--font-serif"), sans = stack("--font-sans");
  const faces = {
    lang: document.documentElement.lang,
    mono: [width(mono, "iiii"), width(mono, "MMMM")],
    latin: { serif: drawn(serif, "Rag"), sans: drawn(sans, "Rag") },
    han: {
      serif: drawn(serif, "永和"), sans: drawn(sans, "永和"), mono: drawn(mono, "永和"),
      serifFace: drawn('"Noto Serif CJK SC"', "永和"), sansFace: drawn('"Noto Sans CJK SC"', "永和"),
      monoFace: drawn('"Noto Sans Mono CJK SC"', "永和"),
    },
  };
  canvas.remove();
  return faces;
)js";

// The main window over the served workspace; null (and a failure) when it cannot be made.
std::unique_ptr<GtkShell> open_main(window_testing::ServedWorkspace& served) {
  auto shell = make_gtk_shell(dispatch_calls(served.dispatcher));
  if (!shell.ok() || !(*shell)->create_window(main_window()).ok()) {
    ADD_FAILURE() << "no main window";
    return nullptr;
  }
  return std::move(shell).value();
}

class FontStackTest : public window_testing::WindowTest,
                      public ::testing::WithParamInterface<std::pair<const char*, const char*>> {
 protected:
  FontStackTest() : WindowTest(GetParam().first) {}
};

TEST_P(FontStackTest, EachStackDrawsAFaceOfItsOwnKind) {
  window_testing::ServedWorkspace served;
  std::unique_ptr<GtkShell> shell = open_main(served);
  ASSERT_NE(shell, nullptr);
  Json faces = wait_for_value(*shell, "main", kFaces);
  ASSERT_TRUE(faces.is_object()) << faces;
  EXPECT_EQ(faces["lang"], GetParam().second);
  EXPECT_EQ(faces["mono"][0], faces["mono"][1]) << "the code face is proportional";
  EXPECT_NE(faces["latin"]["serif"], faces["latin"]["sans"]);
  const Json& han = faces["han"];
  EXPECT_NE(han["serif"], han["sans"]);
  // Chinese text takes the CJK face of the stack's kind, in either interface language.
  EXPECT_EQ(han["sans"], han["sansFace"]);
  EXPECT_EQ(han["serif"], han["serifFace"]);
  EXPECT_EQ(han["mono"], han["monoFace"]);
}

INSTANTIATE_TEST_SUITE_P(Locales, FontStackTest,
                         ::testing::Values(std::pair{"zh_CN.UTF-8", "zh-CN"},
                                           std::pair{"C.UTF-8", "en"}),
                         [](const auto& info) {
                           return std::string(info.param.second == std::string("en") ? "English"
                                                                                     : "Chinese");
                         });

using DesktopWindowTest = window_testing::WindowTest;

TEST_F(DesktopWindowTest, TheStartReadsRunAndEachStartModuleAndStyleSheetIsFetchedOnce) {
  window_testing::ServedWorkspace served;
  std::unique_ptr<GtkShell> shell = open_main(served);
  ASSERT_NE(shell, nullptr);
  // The start's reads are written into the page: they run under its policy with its nonce.
  EXPECT_EQ(wait_for_value(*shell, "main", R"js(
    if (!document.querySelector(".nb-sidebar")) return null;
    return window.__QUIRLO_START_READS__ instanceof Map;
  )js"),
            true);
  // A new page shows in the page editor, the last chunk the start loads.
  ASSERT_EQ(wait_for_value(*shell, "main", R"js(
    if (document.querySelector(".nb-page-view .nb-editor-block-row")) return true;
    document.querySelector(".nb-main-empty .nb-btn-primary")?.click();
    return null;
  )js"),
            true);
  std::map<std::string, int> requests = shell->asset_requests();
  int modules = 0;
  int sheets = 0;
  for (const auto& [path, count] : requests) {
    if (path.ends_with(".js"))
      ++modules;
    else if (path.ends_with(".css"))
      ++sheets;
    else
      continue;
    EXPECT_EQ(count, 1) << path;
  }
  EXPECT_GT(modules, 2);
  EXPECT_GT(sheets, 1);
}

TEST_F(DesktopWindowTest, TypedTextIsSavedWithItsRequestHandedOverUnread) {
  window_testing::ServedWorkspace served;
  PageCallHandler forward = dispatch_calls(served.dispatcher);
  // Whether each save reached its command as the request's text, for it to read in one pass.
  window_testing::CallNames saves;
  auto shell =
      make_gtk_shell([&saves, forward](const std::string& name, Json args, const std::string& label,
                                       std::function<void(CommandReply)> done) {
        if (name == "save_page_blocks") saves.add(is_json_text_value(args) ? "text" : "parsed");
        forward(name, std::move(args), label, std::move(done));
      });
  ASSERT_TRUE(shell.ok());
  ASSERT_TRUE((*shell)->create_window(main_window()).ok());
  // Typed into a new page's first block as an input method commits text.
  ASSERT_EQ(wait_for_value(**shell, "main", R"js(
    const block = document.querySelector(".nb-page-view [data-block-editable-id]");
    if (!block) {
      document.querySelector(".nb-main-empty .nb-btn-primary")?.click();
      return null;
    }
    block.focus();
    return document.execCommand("insertText", false, "窗口里写的 \"字\"") || null;
  )js"),
            true);
  EXPECT_EQ(wait_for_value(**shell, "main", R"js(
    const pages = await window.__QUIRLO_SHELL__.invoke("list_pages", {});
    for (const page of pages) {
      const detail = await window.__QUIRLO_SHELL__.invoke("get_page_detail", { id: page.id });
      const block = detail.blocks.find((block) => block.plainText.includes("窗口里写的"));
      if (block) return block.plainText;
    }
    return null;
  )js"),
            "窗口里写的 \"字\"");
  const std::vector<std::string> forms = saves.list();
  ASSERT_FALSE(forms.empty());
  EXPECT_TRUE(
      std::all_of(forms.begin(), forms.end(), [](const auto& form) { return form == "text"; }));
}

// Two windows on one page: each takes the other's save as it happens, and each save keeps what
// the other wrote to another block.
TEST_F(DesktopWindowTest, TwoWindowsOnOnePageShowEachOthersSavesAndKeepBothEdits) {
  window_testing::ServedWorkspace served;
  const std::string page = served.workspace.add_page("共享页");
  served.workspace.add_block(page, "paragraph", "block one", "block one", "{}", 0);
  served.workspace.add_block(page, "paragraph", "block two", "block two", "{}", 1);
  auto shell = make_gtk_shell(dispatch_calls(served.dispatcher));
  ASSERT_TRUE(shell.ok());
  for (const char* label : {"main", "win-1"}) {
    WindowSpec spec = main_window();
    spec.label = label;
    spec.url = "index.html?page=" + page;
    ASSERT_TRUE((*shell)->create_window(spec).ok());
  }
  auto type_at_end = [&](const std::string& label, int row, const std::string& text) {
    return wait_for_value(**shell, label,
                          std::string(window_testing::kCaretAtEnd) + R"js(
      const rows = document.querySelectorAll(".nb-page-view [data-block-editable-id]");
      if (rows.length !== 2) return null;
      const row = rows[)js" + std::to_string(row) +
                              R"js(];
      caret_at_end(row);
      return document.execCommand("insertText", false, ")js" +
                              text + R"js(") || null;
    )js");
  };
  auto shows = [&](const std::string& label, const std::string& rows) {
    return wait_for_value(**shell, label, R"js(
      const shown = [...document.querySelectorAll(".nb-page-view [data-block-editable-id]")]
        .map((row) => row.innerText.trim()).join("|");
      return shown === ")js" + rows + R"js(" ? true : null;
    )js");
  };
  ASSERT_EQ(type_at_end("main", 0, " SAME-A"), true);
  EXPECT_EQ(shows("win-1", "block one SAME-A|block two"), true);
  ASSERT_EQ(type_at_end("win-1", 1, " SAME-B"), true);
  EXPECT_EQ(shows("main", "block one SAME-A|block two SAME-B"), true);
  EXPECT_EQ(wait_for_value(**shell, "main",
                           R"js(
    const detail = await window.__QUIRLO_SHELL__.invoke("get_page_detail", { id: ")js" +
                               page +
                               R"js(" });
    const stored = detail.blocks.map((block) => block.plainText).join("|");
    return stored === "block one SAME-A|block two SAME-B" ? true : null;
  )js"),
            true);
}

// KaTeX arrives after the first page can be typed into; a formula typed then is drawn by it. One
// typed before it arrived keeps its source as text, so the case types it again until it is drawn.
TEST_F(DesktopWindowTest, AFormulaTypedAfterTheStartIsDrawnByKatex) {
  window_testing::ServedWorkspace served;
  std::unique_ptr<GtkShell> shell = open_main(served);
  ASSERT_NE(shell, nullptr);
  EXPECT_EQ(wait_for_value(*shell, "main", R"js(
    const block = document.querySelector(".nb-page-view [data-block-editable-id]");
    if (!block) {
      document.querySelector(".nb-main-empty .nb-btn-primary")?.click();
      return null;
    }
    if (block.querySelector(".nb-inline-math .katex")) return true;
    block.focus();
    document.execCommand("selectAll");
    document.execCommand("insertText", false, "$x^2$");
    return null;
  )js"),
            true);
}

// "立即锁定" leaves the caret in the lock screen's password field, as the start does.
TEST_F(DesktopWindowTest, LockNowPutsTheCaretInThePasswordField) {
  window_testing::ServedWorkspace served;
  std::unique_ptr<GtkShell> shell = open_main(served);
  ASSERT_NE(shell, nullptr);
  // A start-up password, stored as the settings section stores it; the window starts again.
  EXPECT_EQ(wait_for_value(*shell, "main", R"js(
    if (!document.querySelector(".nb-sidebar")) return null;
    const salt = crypto.getRandomValues(new Uint8Array(16));
    const material = await crypto.subtle.importKey(
      "raw", new TextEncoder().encode("secret-1"), "PBKDF2", false, ["deriveBits"]);
    const bits = await crypto.subtle.deriveBits(
      { name: "PBKDF2", hash: "SHA-256", salt, iterations: 210000 }, material, 256);
    const base64 = (bytes) => btoa(String.fromCharCode(...bytes));
    const record = { v: 1, salt: base64(salt), iter: 210000, hash: base64(new Uint8Array(bits)) };
    await window.__QUIRLO_SHELL__.invoke("set_setting",
      { key: "appLock", value: JSON.stringify(record) });
    setTimeout(() => location.reload(), 0);
    return true;
  )js"),
            true);
  // Unlocked by the password typed and Enter in the field the start focused.
  EXPECT_EQ(wait_for_value(*shell, "main", R"js(
    const field = document.querySelector(".nb-app-lock input");
    if (!field || field !== document.activeElement) return null;
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(field, "secret-1");
    field.dispatchEvent(new Event("input", { bubbles: true }));
    field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    return true;
  )js"),
            true);
  EXPECT_EQ(wait_for_value(*shell, "main", std::string(window_testing::kClickByText) + R"js(
    if (document.querySelector(".nb-app-lock")) return null;
    if (!document.querySelector(".nb-settings-nav")) {
      click(".nb-sidebar-footer-btn", "偏好设置");
      return null;
    }
    if (!click(".nb-settings-nav-item", "隐私与安全")) return null;
    return click(".nb-btn", "立即锁定");
  )js"),
            true);
  EXPECT_EQ(wait_for_value(*shell, "main", R"js(
    const field = document.querySelector(".nb-app-lock input");
    if (!field) return null;
    return field === document.activeElement || (document.activeElement?.outerHTML ?? "nothing");
  )js"),
            true);
}

// In the dark theme the import dialog's chosen tab reads as well as the rest of the dialog.
TEST_F(DesktopWindowTest, TheDarkImportDialogsChosenTabIsReadable) {
  window_testing::ServedWorkspace served;
  std::unique_ptr<GtkShell> shell = open_main(served);
  ASSERT_NE(shell, nullptr);
  Json contrast = wait_for_value(*shell, "main", std::string(window_testing::kClickByText) + R"js(
    if (!document.querySelector(".nb-sidebar")) return null;
    if (document.documentElement.dataset.theme !== "dark") {
      if (!document.querySelector(".nb-themepick-popover")) click(".nb-themepick > button", "");
      click("[role='radio']", "深色");
      return null;
    }
    const tab = document.querySelector(".nb-import-tab.is-active");
    if (!tab) {
      click(".nb-sidebar-footer-btn", "导入 / 导出");
      return null;
    }
    const rgba = (text) => {
      const [r, g, b, a = 1] = (text.match(/[\d.]+/g) ?? []).map(Number);
      return [r, g, b, a];
    };
    // The tab's colour over the first painted colour beneath it.
    let under = tab.parentElement;
    while (under && rgba(getComputedStyle(under).backgroundColor)[3] === 0) under = under.parentElement;
    const base = under ? rgba(getComputedStyle(under).backgroundColor) : [255, 255, 255, 1];
    const [r, g, b, a] = rgba(getComputedStyle(tab).backgroundColor);
    const shown = [r, g, b].map((value, i) => value * a + base[i] * (1 - a));
    const luminance = (colour) => {
      const [R, G, B] = colour.map((value) => {
        const c = value / 255;
        return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
      });
      return 0.2126 * R + 0.7152 * G + 0.0722 * B;
    };
    const light = luminance(rgba(getComputedStyle(tab).color).slice(0, 3));
    const back = luminance(shown);
    return (Math.max(light, back) + 0.05) / (Math.min(light, back) + 0.05);
  )js");
  ASSERT_TRUE(contrast.is_number()) << contrast;
  EXPECT_GE(contrast.get<double>(), 4.5);
}

// Answers the window's folder dialog with `folder` once it shows.
struct FolderChooserUser {
  std::string folder;
  bool chosen = false;

  static gboolean act(gpointer data) {
    auto& user = *static_cast<FolderChooserUser*>(data);
    window_testing::each_shown_file_chooser([&user](GtkFileChooser* chooser) {
      if (!user.chosen) {
        gtk_file_chooser_set_current_folder(chooser, user.folder.c_str());
        user.chosen = true;
        return;
      }
      if (window_testing::chooser_shows_folder(chooser, user.folder))
        gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    });
    return G_SOURCE_CONTINUE;
  }
};

TEST_F(DesktopWindowTest, AWholeMarkdownFolderIsChosenAndImported) {
  testing::TempDir dir;
  const fs::path notes = dir / "旅行笔记";
  fs::create_directories(notes / "images");
  fs::create_directories(notes / "日本");
  testing::write_text(notes / "行程.md", "# 行程\n\n![海](images/sea.png)\n");
  testing::write_text(notes / "images" / "sea.png", "\x89PNG\r\n\x1a\n");
  testing::write_text(notes / "日本" / "京都.md", "# 京都\n\n寺庙\n");

  window_testing::ServedWorkspace served;
  register_import_commands(served.dispatcher, served.states, served.hooks);
  GtkShell* shown = nullptr;
  PageCallHandler forward = dispatch_calls(served.dispatcher);
  // The folder dialog as the application runs it: the shell's own, on the main loop.
  auto shell =
      make_gtk_shell([&shown, forward](const std::string& name, Json args, const std::string& label,
                                       std::function<void(CommandReply)> done) {
        if (name != "pick_folder_dialog") return forward(name, std::move(args), label, done);
        shown->run_on_main([&shown, done] {
          DialogRequest request;
          request.kind = DialogRequest::Kind::PickFolder;
          request.title = "选择 Markdown 文件夹";
          std::optional<std::string> folder = shown->run_dialog(request);
          done(CommandReply::success(folder ? Json(*folder) : Json(nullptr)));
        });
      });
  ASSERT_TRUE(shell.ok());
  shown = shell->get();
  ASSERT_TRUE(shown->create_window(main_window()).ok());
  FolderChooserUser user{notes.string()};
  guint timer = g_timeout_add(200, &FolderChooserUser::act, &user);
  EXPECT_EQ(wait_for_value(*shown, "main", std::string(window_testing::kClickByText) + R"js(
    if (document.querySelector(".nb-import-dialog")) {
      return click(".nb-btn", "选择整个 Markdown 文件夹");
    }
    click(".nb-sidebar-footer-btn", "导入 / 导出");
    return null;
  )js"),
            true);
  Json figures = wait_for_value(*shown, "main", R"js(
    const figures = [...document.querySelectorAll(".nb-import-summary dd")];
    return figures.length ? figures.map((figure) => figure.textContent) : null;
  )js");
  g_source_remove(timer);
  ASSERT_TRUE(figures.is_array()) << figures;
  EXPECT_GE(std::stoi(figures[0].get<std::string>()), 2) << figures;
  // The sub-folder's note arrived, and the note's image with it.
  Json pages = wait_for_value(*shown, "main", R"js(
    const pages = await window.__QUIRLO_SHELL__.invoke("list_pages", {});
    return pages.map((page) => page.title);
  )js");
  EXPECT_NE(std::find(pages.begin(), pages.end(), "京都"), pages.end()) << pages;
  EXPECT_EQ(wait_for_value(*shown, "main", R"js(
    const pages = await window.__QUIRLO_SHELL__.invoke("list_pages", {});
    const trip = pages.find((page) => page.title === "行程");
    if (!trip) return null;
    const detail = await window.__QUIRLO_SHELL__.invoke("get_page_detail", { id: trip.id });
    return detail.blocks.some((block) => block.blockType === "image") || null;
  )js"),
            true);
}

}  // namespace
}  // namespace quirlo
