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
  // `exchanges`: how its sync runs send their requests.
  explicit Device(const HttpClientOptions& exchanges = sync_http_options())
      : harness_([&exchanges](Dispatcher& d, WorkspaceHooks& h) {
          register_sync_commands(d, h, exchanges);
        }) {}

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
  std::string add_block(const std::string& page_id, const std::string& text) {
    return harness_.workspace().add_block(page_id, "paragraph", text, text);
  }
  void exec(const std::string& sql) {
    ASSERT_TRUE(harness_.workspace().conn().exec(sql).ok()) << sql;
  }
  // Every page's snapshot with its blocks, the times left out.
  std::string pages_text() {
    std::string text;
    auto pages = load_all_page_snapshots(harness_.workspace().conn());
    for (const PageSnapshot& s : *pages) {
      text += s.page.id + " " + s.page.title + ":";
      for (const BlockRow& b : s.blocks) text += " " + b.id + "=" + b.content;
      text += "\n";
    }
    return text;
  }
  Database& db() { return harness_.workspace().db(); }

 private:
  CommandHarness harness_;
};

// Both devices edit the shared page: after both ran twice, both hold the newer edit and the
// older as a conflict copy.
inline void expect_concurrent_edits_kept(Device& a, Device& b, const std::string& shared) {
  a.set_title(shared, "from a", "2030-01-01T00:00:00.000Z");
  b.set_title(shared, "from b", "2030-01-02T00:00:00.000Z");
  for (int round = 0; round < 2; ++round) {
    a.ok("x_c2");
    b.ok("x_c2");
  }
  for (Device* d : {&a, &b}) {
    EXPECT_EQ(d->title(shared), "from b");
    EXPECT_EQ(d->count("SELECT COUNT(*) FROM pages WHERE title LIKE 'from a（冲突副本 · %'"), 1);
  }
}

}  // namespace quirlo::testing
