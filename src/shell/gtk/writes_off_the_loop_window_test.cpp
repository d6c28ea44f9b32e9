// In the desktop window a save held on its way keeps no page open and no settings read waiting,
// and the window's loop goes on meanwhile: writes run on the shell's command thread, one after
// another in the order the page sent them.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/window_test_support.h"

namespace quirlo {
namespace {

using window_testing::main_window;
using window_testing::page_value;
using window_testing::spin_until;
using window_testing::wait_for_value;

// The window's calls to the dispatcher, with the first call of one command held on the thread
// that took it, before it reaches the workspace (as a long save is, reading its blocks), until
// released. Were that the window's own thread, nothing could release it: after a long guard it
// lets go by itself and says so.
class HeldCall {
 public:
  HeldCall(Dispatcher& dispatcher, std::string command)
      : pass_(window_testing::dispatch_calls(dispatcher)), command_(std::move(command)) {}

  PageCallHandler handler() {
    return [this](const std::string& name, Json args, const std::string& label,
                  std::function<void(CommandReply)> done) {
      if (name == command_) hold();
      pass_(name, std::move(args), label, std::move(done));
    };
  }

  bool held() {
    std::lock_guard lock(mutex_);
    return held_;
  }
  // Held, not yet released, and not let go by the guard.
  bool holding() {
    std::lock_guard lock(mutex_);
    return held_ && !released_ && !gave_up_;
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  void hold() {
    std::unique_lock lock(mutex_);
    if (held_) return;
    held_ = true;
    gave_up_ = !changed_.wait_for(lock, std::chrono::seconds(120), [this] { return released_; });
  }

  PageCallHandler pass_;
  std::string command_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool released_ = false;
  bool gave_up_ = false;
};

using WritesOffTheLoop = window_testing::WindowTest;

TEST_F(WritesOffTheLoop, APageOpenAndTheSettingsAnswerWhileASaveIsHeldAndSavesKeepTheirOrder) {
  window_testing::ServedWorkspace served;
  const std::string garden = served.workspace.add_page("Garden");
  const std::string block =
      served.workspace.add_block(garden, "paragraph", "water the garden", "water the garden");
  HeldCall hold(served.dispatcher, "upsert_block");
  auto made = make_gtk_shell(hold.handler());
  ASSERT_TRUE(made.ok());
  GtkShell& shell = **made;
  ASSERT_TRUE(shell.create_window(main_window()).ok());
  ASSERT_EQ(wait_for_value(shell, "main", "return window.__QUIRLO_SHELL__ ? true : null;"), true);
  // The page's own saves of the block, each noted in the page once answered.
  ASSERT_TRUE(
      page_value(shell, "main", "const garden = '" + garden + "', block = '" + block + "';" + R"js(
    window.__answered = [];
    window.__open = async () => (await window.__QUIRLO_SHELL__.invoke("get_page_detail",
      { id: garden })).blocks.map((block) => block.plainText);
    window.__save = (text) => window.__QUIRLO_SHELL__.invoke("upsert_block", { block: {
      id: block, pageId: garden, blockType: "paragraph", content: text, plainText: text } })
      .then(() => window.__answered.push(text));
    return true;
  )js")
          .ok());

  ASSERT_TRUE(page_value(shell, "main", "window.__save('water the roses'); return true;").ok());
  ASSERT_TRUE(spin_until([&] { return hold.held(); }));
  // A second save, sent while the first is held, takes its turn after it.
  ASSERT_TRUE(page_value(shell, "main", "window.__save('water the lilies'); return true;").ok());
  // The page's open and its settings answer beside the held save, with what is stored.
  Json opened = wait_for_value(shell, "main", R"js(
    const settings = await window.__QUIRLO_SHELL__.invoke("get_settings", {});
    return [await window.__open(), typeof settings, window.__answered.length];
  )js");
  EXPECT_TRUE(hold.holding());
  EXPECT_EQ(opened, Json::array({Json::array({"water the garden"}), "object", 0}));

  hold.release();
  EXPECT_EQ(wait_for_value(shell, "main",
                           "return window.__answered.length === 2 ? window.__answered : null;"),
            Json::array({"water the roses", "water the lilies"}));
  // A read after the saves' answers sees the later one.
  EXPECT_EQ(wait_for_value(shell, "main", "return await window.__open();"),
            Json::array({"water the lilies"}));
}

}  // namespace
}  // namespace quirlo
