// Through the served route, a read command held inside its statement keeps no save, no page open
// and none of the settings an open writes and reads waiting: reads answer on the request's own
// thread, on connections beside the workspace connection, and never queue behind the main thread.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sqlite3.h>

#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include "commands/commands.h"
#include "db/database.h"
#include "shell/http/http_shell.h"
#include "support/command_harness.h"

namespace quirlo {
namespace {

// Holds the first statement whose SQL holds the armed marker, on any connection, inside its
// step (SQLite's progress handler runs there) until released.
struct StatementHold {
  std::mutex mutex;
  std::condition_variable changed;
  std::string marker;
  bool armed = false;
  bool held = false;
  bool released = false;
};

StatementHold& hold() {
  static StatementHold instance;
  return instance;
}

int hold_marked_statement(void* handle) {
  auto* db = static_cast<sqlite3*>(handle);
  StatementHold& h = hold();
  std::unique_lock lock(h.mutex);
  if (!h.armed) return 0;
  for (sqlite3_stmt* stmt = sqlite3_next_stmt(db, nullptr); stmt != nullptr;
       stmt = sqlite3_next_stmt(db, stmt)) {
    if (sqlite3_stmt_busy(stmt) == 0) continue;
    if (std::string_view(sqlite3_sql(stmt)).find(h.marker) == std::string_view::npos) continue;
    h.armed = false;
    h.held = true;
    h.changed.notify_all();
    h.changed.wait(lock, [&h] { return h.released; });
    break;
  }
  return 0;
}

int watch_connection(sqlite3* db, const char**, const sqlite3_api_routines*) {
  sqlite3_progress_handler(db, 1, hold_marked_statement, db);
  return SQLITE_OK;
}

struct HeldRead {
  const char* command;
  const char* marker;  // a piece of its statement's SQL that no save or open runs
};
void PrintTo(const HeldRead& read, std::ostream* out) { *out << read.command; }

class ReadsBesideWrites : public ::testing::TestWithParam<HeldRead> {
 protected:
  ReadsBesideWrites() {
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(watch_connection));
    harness_ = std::make_unique<testing::CommandHarness>(register_workspace_commands);
    shell_ = std::make_unique<HttpShell>([this](const std::string& name, Json args,
                                                const std::string& label,
                                                std::function<void(CommandReply)> done) {
      auto answer = std::make_shared<std::function<void(CommandReply)>>(std::move(done));
      Resolver resolver(
          [answer](Json value) { (*answer)(CommandReply::success(std::move(value))); },
          [answer](std::string text) { (*answer)(CommandReply::failure(text)); });
      if (!harness_->dispatcher().invoke(
              Invocation{name, std::move(args), label, std::move(resolver)}))
        (*answer)(CommandReply::failure(command_not_found_text(name)));
    });
    port_ = shell_->bind(0).value();
    server_ = std::thread([this] { shell_->serve(); });
  }

  ~ReadsBesideWrites() override {
    release();
    shell_->stop();
    server_.join();
    sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(watch_connection));
  }

  // The status and body of one call, on a connection of its own.
  std::pair<int, std::string> post(const std::string& command, const Json& args) {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(std::chrono::seconds(30));
    auto answer = client.Post("/ipc/" + command, {{"X-Quirlo-Key", shell_->key()}},
                              to_json_text(args), "application/json");
    if (!answer) return {0, "no answer"};
    return {answer->status, answer->body};
  }

  void arm(const std::string& marker) {
    std::lock_guard lock(hold().mutex);
    hold().marker = marker;
    hold().armed = true;
    hold().held = false;
    hold().released = false;
  }
  void wait_until_held() {
    std::unique_lock lock(hold().mutex);
    hold().changed.wait(lock, [] { return hold().held; });
  }
  void release() {
    std::lock_guard lock(hold().mutex);
    hold().armed = false;
    hold().released = true;
    hold().changed.notify_all();
  }

  testing::TestWorkspace& workspace() { return harness_->workspace(); }

  std::unique_ptr<testing::CommandHarness> harness_;
  std::unique_ptr<HttpShell> shell_;
  int port_ = 0;
  std::thread server_;
};

TEST_P(ReadsBesideWrites, ASaveAndAnOpenAnswerWhileTheReadIsHeld) {
  const std::string page = workspace().add_page("Garden");
  const std::string other = workspace().add_page("River");
  const std::string block =
      workspace().add_block(page, "todo", "water the garden", "water the garden #plants");
  workspace().add_block(other, "paragraph", "see [[Garden]]", "see Garden");
  testing::exec_sql(workspace().conn(),
                    "INSERT INTO page_links (source_page_id, target_page_id) VALUES ('" + other +
                        "', '" + page + "')");
  // The tag index catches up before its read, so the read itself writes nothing.
  ASSERT_EQ(post("list_page_tags", Json::object()).first, 200);

  arm(GetParam().marker);
  auto read = std::async(std::launch::async, [&] {
    return post(GetParam().command, Json{{"id", page}});
  });
  wait_until_held();

  const Json saved{{"block",
                    {{"id", block},
                     {"pageId", page},
                     {"blockType", "todo"},
                     {"content", "water the roses"},
                     {"plainText", "water the roses"}}}};
  const auto save = post("upsert_block", saved);
  EXPECT_EQ(save.first, 200) << save.second;
  const auto open = post("get_page_detail", Json{{"id", other}});
  EXPECT_EQ(open.first, 200) << open.second;
  EXPECT_NE(open.second.find("River"), std::string::npos);
  // What each page open sends besides: its settings written, then read back.
  const auto set = post("set_setting", Json{{"key", "lastActivePageId"}, {"value", other}});
  EXPECT_EQ(set.first, 200) << set.second;
  const auto settings = post("get_settings", Json::object());
  EXPECT_EQ(settings.first, 200) << settings.second;
  EXPECT_NE(settings.second.find(other), std::string::npos);

  release();
  const auto [status, body] = read.get();
  EXPECT_EQ(status, 200) << body;
}

// The route hands a read to no thread it shares: a page open and its settings' read answer while
// the main thread is held (as by a long write), and a write sent meanwhile keeps its turn there.
class MainThreadHeld : public ReadsBesideWrites {};

TEST_F(MainThreadHeld, APageOpenAnswersWhileTheMainThreadIsHeld) {
  const std::string page = workspace().add_page("Garden");
  std::promise<void> held;
  std::promise<void> release_main;
  std::shared_future<void> released = release_main.get_future().share();
  shell_->run_on_main([&held, released] {
    held.set_value();
    released.wait();
  });
  held.get_future().wait();

  auto write = std::async(std::launch::async, [&] {
    return post("set_setting", Json{{"key", "lastActivePageId"}, {"value", page}});
  });
  const auto open = post("get_page_detail", Json{{"id", page}});
  const auto settings = post("get_settings", Json::object());
  const bool write_waited = write.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
  release_main.set_value();

  EXPECT_EQ(open.first, 200) << open.second;
  EXPECT_NE(open.second.find("Garden"), std::string::npos);
  EXPECT_EQ(settings.first, 200) << settings.second;
  EXPECT_TRUE(write_waited);
  const auto [status, body] = write.get();
  EXPECT_EQ(status, 200) << body;
}

// A write inside its statement holds the workspace lock; a page open meanwhile reads the last
// commit beside it rather than waiting for it, and a read after the write sees the write.
TEST_F(MainThreadHeld, APageOpenAnswersWhileASaveIsHeldInsideItsStatement) {
  const std::string page = workspace().add_page("Garden");
  const std::string block =
      workspace().add_block(page, "paragraph", "water the garden", "water the garden");
  // A first read sets up the connections beside the workspace connection.
  ASSERT_EQ(post("get_page_detail", Json{{"id", page}}).first, 200);

  arm("UPDATE blocks SET page_id = ?1");
  auto save = std::async(std::launch::async, [&] {
    return post("upsert_block", Json{{"block",
                                      {{"id", block},
                                       {"pageId", page},
                                       {"blockType", "paragraph"},
                                       {"content", "water the roses"},
                                       {"plainText", "water the roses"}}}});
  });
  wait_until_held();
  const auto open = post("get_page_detail", Json{{"id", page}});
  const auto pages = post("list_pages", Json::object());
  const auto settings = post("get_settings", Json::object());
  // As the desktop window reads one on its own thread when asked to close (bounded as a call is).
  auto close_to_tray = std::async(std::launch::async, [&] {
    return read_setting(workspace().db(), "quickCapture.closeToTray");
  });
  const bool read_while_held =
      close_to_tray.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  release();

  EXPECT_EQ(open.first, 200) << open.second;
  EXPECT_NE(open.second.find("water the garden"), std::string::npos) << open.second;
  EXPECT_EQ(pages.first, 200) << pages.second;
  EXPECT_NE(pages.second.find("Garden"), std::string::npos);
  EXPECT_EQ(settings.first, 200) << settings.second;
  EXPECT_TRUE(read_while_held);
  EXPECT_TRUE(close_to_tray.get().ok());
  const auto saved = save.get();
  EXPECT_EQ(saved.first, 200) << saved.second;
  const auto after = post("get_page_detail", Json{{"id", page}});
  EXPECT_NE(after.second.find("water the roses"), std::string::npos) << after.second;
}

INSTANTIATE_TEST_SUITE_P(
    Reads, ReadsBesideWrites,
    ::testing::Values(HeldRead{"list_page_links",
                               "SELECT source_page_id, target_page_id FROM page_links"},
                      HeldRead{"list_pages", "pages NOT INDEXED"},
                      HeldRead{"list_trashed_pages", "is_trashed = 1 ORDER BY updated_at"},
                      HeldRead{"list_open_todos", "FROM open_todos WHERE live = 1"},
                      HeldRead{"list_page_tags", "FROM tag_pages WHERE live = 1"},
                      HeldRead{"get_page_detail", "JOIN pages p ON p.id = pl.source_page_id"}),
    [](const auto& info) { return std::string(info.param.command); });

}  // namespace
}  // namespace quirlo
