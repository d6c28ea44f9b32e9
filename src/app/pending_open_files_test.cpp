/*
 * Follows files from open_files_in_main through the queue to the page, with a fake shell that
 * records window calls and events as text. The cases cover the switch from queueing to events at
 * the first take, a hand-over without files, a closed main window and a registry without the
 * queue.
 */
#include "app/pending_open_files.h"

#include <gtest/gtest.h>

#include "app/app_test_fixture.h"

namespace quirlo {
namespace {

using testing::AppFixture;

Json paths(std::initializer_list<const char*> list) {
  Json out = Json::array();
  for (const char* path : list) out.push_back(path);
  return out;
}

TEST(PendingOpenFilesTest, QueuesUntilTheFirstTakeThenSendsEvents) {
  AppFixture fixture({"/a.md", "/b.md"});
  // "/b.md" is already queued from the launch, and same_path treats "/c.md/" as "/c.md", so only
  // one new entry joins the two launch files.
  open_files_in_main(fixture.app, {"/b.md", "/c.md", "/c.md/"});
  EXPECT_EQ(fixture.shell.calls(),
            (std::vector<std::string>{"unminimize main", "show main", "focus main"}));

  testing::Answer first = fixture.call("take_pending_open_files");
  ASSERT_TRUE(first.ok) << first.error;
  EXPECT_EQ(first.value, paths({"/a.md", "/b.md", "/c.md"}));
  // The first take emptied the queue; the answer is still an array, not null.
  EXPECT_EQ(fixture.call("take_pending_open_files").value, Json::array());

  fixture.shell.clear_calls();
  // After the take nothing is compared or queued, so the repeated path appears twice in the event
  // and the next take stays empty.
  open_files_in_main(fixture.app, {"/d.md", "/d.md"});
  EXPECT_EQ(fixture.shell.calls(),
            (std::vector<std::string>{"unminimize main", "show main", "focus main",
                                      R"(emit quirlo://open-files ["/d.md","/d.md"])"}));
  EXPECT_EQ(fixture.call("take_pending_open_files").value, Json::array());
}

TEST(PendingOpenFilesTest, AnEmptyHandOverOnlyBringsMainForward) {
  AppFixture fixture;
  (void)fixture.shell.hide_window("main");
  // Main starts hidden and without focus, so the flags checked below can only come from the
  // hand-over.
  fixture.shell.blur_all();
  fixture.shell.clear_calls();
  open_files_in_main(fixture.app, {});
  EXPECT_EQ(fixture.shell.calls(),
            (std::vector<std::string>{"unminimize main", "show main", "focus main"}));
  EXPECT_TRUE(fixture.shell.window("main")->visible);
  EXPECT_TRUE(fixture.shell.window("main")->focused);
  EXPECT_EQ(fixture.call("take_pending_open_files").value, Json::array());
}

TEST(PendingOpenFilesTest, WithoutMainOrTheQueueFilesStillArriveOrAreDropped) {
  AppFixture fixture;
  // With main closed there is no window to raise, hence no shell calls, but the file still waits
  // in the queue for the next take.
  ASSERT_FALSE(fixture.shell.request_close("main"));
  fixture.shell.clear_calls();
  open_files_in_main(fixture.app, {"/a.md"});
  EXPECT_TRUE(fixture.shell.calls().empty());
  EXPECT_EQ(fixture.call("take_pending_open_files").value, paths({"/a.md"}));

  // Before the set-up hook registers the queue, arrivals are dropped.
  testing::FakeShell shell;
  StateRegistry states;
  BlockingPool pool;
  AppContext bare{shell, states, pool};
  open_files_in_main(bare, {"/a.md"});
  // The window calls come before the queue is looked up, so they happen even when the files are
  // dropped.
  EXPECT_EQ(shell.calls(),
            (std::vector<std::string>{"unminimize main", "show main", "focus main"}));
}

}  // namespace
}  // namespace quirlo
