// One device for command tests: a real workspace behind the real dispatcher with the sync
// commands registered, and shortcuts for what sync tests look at.
#pragma once

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "db/snapshots.h"
#include "support/command_harness.h"
#include "sync/sync_commands.h"

namespace quirlo::testing {

class Device {
 public:
  Device() : harness_([](Dispatcher& d, WorkspaceHooks& h) { register_sync_commands(d, h); }) {}

  Json ok(const std::string& name, Json args = Json::object()) {
    auto answer = harness_.call(name, std::move(args));
    EXPECT_TRUE(answer.ok) << name << ": " << answer.error;
    return answer.value;
  }
  std::string error(const std::string& name, Json args = Json::object()) {
    auto answer = harness_.call(name, std::move(args));
    EXPECT_FALSE(answer.ok) << name;
    return answer.error;
  }
  Json save(Json input) { return ok("x_c1", {{"input", std::move(input)}}); }
  std::optional<std::string> setting(const std::string& key) { return *read_setting(db(), key); }
  void set(const std::string& key, const std::string& value) {
    ASSERT_TRUE(write_setting(db(), key, value).ok());
  }
  std::string title(const std::string& id) {
    auto snapshot = *load_page_snapshot(harness_.workspace().conn(), id);
    return snapshot ? snapshot->page.title : "";
  }
  int64_t count(const std::string& sql) {
    return *query_single_count(harness_.workspace().conn(), sql);
  }
  void set_title(const std::string& id, const std::string& title, const std::string& time) {
    auto s = harness_.workspace().conn().prepare(
        "UPDATE pages SET title = ?1, updated_at = ?2 WHERE id = ?3");
    ASSERT_TRUE(s->bind(1, title).bind(2, time).bind(3, id).run().ok());
  }
  std::string add_page(const std::string& title) { return harness_.workspace().add_page(title); }
  Database& db() { return harness_.workspace().db(); }

 private:
  CommandHarness harness_;
};

}  // namespace quirlo::testing
