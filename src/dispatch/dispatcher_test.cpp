/*
 * Runs the dispatcher with a real registry, pool and workspace database, and small handlers in
 * place of the real command bodies. Each call carries a resolver that writes its answer as text
 * into one shared list, which the tests compare with the expected lines. Synchronous answers are
 * read at once with now(), those from the pool with wait_for(). Command names come from the real
 * catalogue, so their mode and states decide which path a test takes.
 */
#include "dispatch/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "dispatch/in_place.h"
#include "support/workspace.h"

namespace quirlo {

// Stands in for the knowledge base's engine, which lives in a higher folder: the dispatcher only
// asks whether something holds the key.
struct KbStandIn {};
template <>
struct StateKeyOf<KbStandIn> {
  static constexpr StateKey value = StateKey::kb;
};

namespace {

using namespace std::chrono_literals;

// Every answer given to the calls of one test, in order, from any thread.
class Answers {
 public:
  // The callbacks keep a pointer to this object, so it must outlive each resolver it hands out.
  Resolver resolver() {
    return Resolver([this](Json value) { add("resolve " + to_json_text(value)); },
                    [this](std::string text) { add("reject " + text); });
  }

  std::vector<std::string> wait_for(size_t count) {
    std::unique_lock lock(mutex_);
    // Gives up after ten seconds and returns what has arrived, so a lost answer fails the
    // comparison instead of hanging the run. More answers than asked for are returned as well.
    changed_.wait_for(lock, 10s, [&] { return answers_.size() >= count; });
    return answers_;
  }

  std::vector<std::string> now() {
    std::lock_guard lock(mutex_);
    return answers_;
  }

 private:
  void add(std::string answer) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(answer));
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> answers_;
};

// Members are destroyed in reverse order: dispatcher, pool, registry, answers, workspace. The pool
// thus goes while the registry and the answer list that its jobs use still exist.
class DispatcherTest : public ::testing::Test {
 protected:
  bool invoke(const std::string& command, const std::string& arguments = "{}") {
    return dispatcher_.invoke(
        Invocation{command, parse_json(arguments).value(), "main", answers_.resolver()});
  }

  void manage_database() {
    // The workspace owns the database, so the shared pointer gets a deleter that does nothing.
    ASSERT_TRUE(states_.manage(std::shared_ptr<Database>(&workspace_.db(), [](Database*) {})));
  }

  void handle(const std::string& name, CommandHandler handler) {
    ASSERT_TRUE(dispatcher_.handle(name, std::move(handler)).ok()) << name;
  }

  testing::TestWorkspace workspace_;
  Answers answers_;  // outlives the pool, which may still answer while it drains
  StateRegistry states_;
  BlockingPool pool_{8};
  Dispatcher dispatcher_{states_, pool_};
};

TEST_F(DispatcherTest, OnlyRegisteredNamesAreTaken) {
  manage_database();
  // Atomic because list_pages is an async command, so its handler runs on a pool thread.
  std::atomic<int> runs = 0;
  handle("list_pages", [&](CommandCall&) -> Result<Json> {
    ++runs;
    return Json::array();
  });
  const std::pair<std::string, bool> cases[] = {
      {"list_pages", true},          {"List_pages", false},  {"list_pages ", false},
      {"list_page", false},          {"list_pagess", false}, {"", false},
      {std::string(30, 'x'), false}, {"trash_page", false},  // in the catalogue, but no handler yet
  };
  for (const auto& [name, taken] : cases) EXPECT_EQ(invoke(name), taken) << name;
  // Eight calls leave a single answer: the seven refused ones return false and never reach their
  // resolver.
  EXPECT_EQ(answers_.wait_for(1), std::vector<std::string>{"resolve []"});
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(command_not_found_text("List_pages"), "Command List_pages not found");
}

TEST_F(DispatcherTest, RegistrationIsCheckedAgainstTheCatalogue) {
  // Never called here; only its registration matters.
  auto fake = [](CommandCall&) -> Result<Json> { return Json(); };
  EXPECT_EQ(dispatcher_.handle("no_such_command", fake).error().text(),
            "Validation error: no command named no_such_command in the catalogue");
  EXPECT_TRUE(dispatcher_.handle("list_pages", fake).ok());
  EXPECT_EQ(dispatcher_.handle("list_pages", fake).error().text(),
            "Validation error: command list_pages already has a handler");
}

TEST_F(DispatcherTest, SyncCommandsAnswerOnceBeforeReturning) {
  manage_database();
  std::thread::id ran_on;
  handle("trash_page", [&](CommandCall& call) -> Result<Json> {
    ran_on = std::this_thread::get_id();
    // Arguments are read before the id is looked at, so "{}" is rejected by the argument reader
    // with its own text. The unknown key "extra" in the first case is ignored.
    std::string id = TRY(call.args().text("id"));
    (void)call.state<Database>();
    if (id == "missing") return AppError::not_found("page missing");
    if (id == "own") return AppError::plain("保存失败");
    // Caught in the dispatcher and turned into a rejection that names the command and carries the
    // exception's text.
    if (id == "throw") throw std::runtime_error("boom");
    return Json(nullptr);
  });
  const std::pair<std::string, std::string> cases[] = {
      {R"({"id":"p1","extra":[1]})", "resolve null"},
      {"{}",
       "reject invalid args `id` for command `trash_page`: command trash_page missing required "
       "key id"},
      {R"({"id":"missing"})", "reject Not found: page missing"},
      {R"({"id":"own"})", "reject 保存失败"},
      {R"({"id":"throw"})", "reject Command trash_page failed unexpectedly: boom"},
  };
  size_t answered = 0;
  for (const auto& [arguments, expected] : cases) {
    ASSERT_TRUE(invoke("trash_page", arguments));
    auto answers = answers_.now();
    // The count goes up by exactly one per call: a lower number means invoke returned before
    // answering, a higher one that a call was answered twice.
    ASSERT_EQ(answers.size(), ++answered) << arguments;
    EXPECT_EQ(answers.back(), expected);
    EXPECT_EQ(ran_on, std::this_thread::get_id());
  }
}

TEST_F(DispatcherTest, MissingStateRejectsBeforeTheBody) {
  // Stays at zero throughout, as each call is turned away before its body.
  int runs = 0;
  auto body = [&](CommandCall&) -> Result<Json> {
    ++runs;
    return Json();
  };
  handle("trash_page", body);
  handle("restore_backup", body);
  handle("take_pending_open_files", body);
  ASSERT_TRUE(invoke("trash_page", R"({"id":"p"})"));
  // With the database in place, restore_backup gets past db and stops at kb. The earlier
  // trash_page call had no state at all and stopped at db.
  manage_database();
  ASSERT_TRUE(invoke("restore_backup", R"({"backupPath":"x"})"));
  ASSERT_TRUE(invoke("take_pending_open_files"));
  EXPECT_EQ(runs, 0);
  // This is the internal text, used as long as no missing-state reason is set. That reason is
  // shared by the process, so a test that set one and left it would change these lines.
  EXPECT_EQ(answers_.now(),
            (std::vector<std::string>{
                "reject state not managed for field `db` on command `trash_page`. You must call "
                "`.manage()` before using this command",
                "reject state not managed for field `kb` on command `restore_backup`. You must "
                "call `.manage()` before using this command",
                "reject state not managed for field `launch` on command "
                "`take_pending_open_files`. You must call `.manage()` before using this command"}));
}

TEST_F(DispatcherTest, AsyncCommandsRunOnThePoolAndAnswerFromThere) {
  manage_database();
  // kb_rebuild_index declares kb; without an object under that key it would be rejected and never
  // reach the body that the test waits for.
  ASSERT_TRUE(states_.manage(std::make_shared<KbStandIn>()));
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Carries the worker's thread id and, by being set, tells the test that the body has started.
  std::promise<std::thread::id> ran_on;
  handle("kb_rebuild_index", [&](CommandCall& call) -> Result<Json> {
    auto force = TRY(call.args().optional_boolean("forceFull"));
    ran_on.set_value(std::this_thread::get_id());
    // Holds the job open until the test releases it, so the calls made meanwhile really do overlap
    // with it.
    released.wait();
    return Json(force.value_or(false));
  });
  handle("empty_trash",
         [](CommandCall& call) -> Result<Json> { return Json(call.window_label()); });
  handle("open_text_file",
         [](CommandCall& call) -> Result<Json> { return Json(TRY(call.args().text("path"))); });

  ASSERT_TRUE(invoke("kb_rebuild_index", R"({"forceFull":true})"));
  // Blocks until the rebuild is inside its body, so the next call is certain to meet a running
  // job.
  std::thread::id worker = ran_on.get_future().get();
  EXPECT_NE(worker, std::this_thread::get_id());
  // The long asynchronous command does not hold up a synchronous one.
  ASSERT_TRUE(invoke("empty_trash"));
  // Only the synchronous answer is there, since the rebuild is still waiting.
  EXPECT_EQ(answers_.now(), std::vector<std::string>{"resolve \"main\""});

  // Argument errors of an asynchronous command come from its job as well.
  ASSERT_TRUE(invoke("open_text_file", R"({"encoding":"utf-8"})"));
  // The rebuild is still held, so the second answer can only be this argument error. It also shows
  // that a second pool job gets through while the first one blocks.
  EXPECT_EQ(answers_.wait_for(2).back(),
            "reject invalid args `path` for command `open_text_file`: command open_text_file "
            "missing required key path");

  release.set_value();
  EXPECT_EQ(answers_.wait_for(3).back(), "resolve true");
}

TEST_F(DispatcherTest, AnAsyncCommandRunsInPlaceOnAThreadThatAsksForIt) {
  manage_database();
  // Atomic because the last call writes it from a pool thread.
  std::atomic<std::thread::id> ran_on;
  handle("get_settings", [&](CommandCall&) -> Result<Json> {
    ran_on = std::this_thread::get_id();
    return Json(true);
  });
  handle("open_text_file",
         [](CommandCall& call) -> Result<Json> { return Json(TRY(call.args().text("path"))); });
  {
    // In force until the end of this block, and only for this thread.
    AsyncCallsInPlace here;
    ASSERT_TRUE(invoke("get_settings"));
    // Answered before invoke returned, here, its argument errors too.
    ASSERT_TRUE(invoke("open_text_file", R"({})"));
    // Read without waiting: both async commands must have answered by the time invoke returned.
    EXPECT_EQ(answers_.now().size(), 2u);
    EXPECT_EQ(ran_on.load(), std::this_thread::get_id());
  }
  EXPECT_TRUE(runs_beside_main("get_settings"));
  EXPECT_FALSE(runs_beside_main("set_setting"));
  EXPECT_FALSE(runs_beside_main("no_such_command"));
  // Out of the scope the pool runs it again.
  ASSERT_TRUE(invoke("get_settings"));
  // Waits for the third answer first; until the pool has run the handler, ran_on still holds this
  // thread's id from the call in place.
  answers_.wait_for(3);
  EXPECT_NE(ran_on.load(), std::this_thread::get_id());
}

// No state is registered, yet invoke returns true: the call was taken, and the refusal comes later
// from the pool through the resolver.
TEST_F(DispatcherTest, AsyncMissingStateIsAnsweredFromTheJob) {
  handle("export_workspace_zip_dialog", [](CommandCall&) -> Result<Json> { return Json(); });
  ASSERT_TRUE(invoke("export_workspace_zip_dialog"));
  EXPECT_EQ(answers_.wait_for(1),
            std::vector<std::string>{
                "reject state not managed for field `db` on command "
                "`export_workspace_zip_dialog`. You must call `.manage()` before using this "
                "command"});
}

// The first answer wins and later ones are dropped without a trace. Moving a resolver moves the
// right to answer with it, so the moved-from one does nothing and only "reject no" is recorded for
// the second pair.
TEST(Resolver, AnswersOnlyOnce) {
  Answers answers;
  Resolver resolver = answers.resolver();
  resolver.resolve(Json(1));
  resolver.reject("late");
  resolver.resolve(Json(2));
  Resolver moved = answers.resolver();
  Resolver owner(std::move(moved));
  moved.reject("from the moved-from resolver");
  owner.reject("no");
  EXPECT_EQ(answers.now(), (std::vector<std::string>{"resolve 1", "reject no"}));
}

TEST(DispatcherDeathTest, StateOutsideTheCatalogueEntryEndsTheProcess) {
  // Made here, not in the dying child, so this process removes its folder.
  testing::TestWorkspace workspace;
  auto run = [&workspace] {
    // The database is registered, so the lookup finds it and the process ends only because
    // quick_capture_hide does not declare db.
    StateRegistry states;
    (void)states.manage(std::shared_ptr<Database>(&workspace.db(), [](Database*) {}));
    // Created inside the lambda so that the pool belongs to the child process; threads started
    // before a fork would not exist there.
    BlockingPool pool(1);
    Dispatcher dispatcher(states, pool);
    (void)dispatcher.handle("quick_capture_hide", [](CommandCall& call) -> Result<Json> {
      (void)call.state<Database>();
      return Json();
    });
    Answers answers;
    dispatcher.invoke(Invocation{"quick_capture_hide", Json::object(), "main", answers.resolver()});
  };
  // Passes only if the process dies and its stderr contains this text, which the dispatcher prints
  // just before it aborts.
  EXPECT_DEATH(run(), "quick_capture_hide takes state db against its catalogue entry");
}

}  // namespace
}  // namespace quirlo
