// A workspace with a switched-on knowledge base and small reads of its index, for tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "kb/kb.h"
#include "kb/store.h"
#include "kb/sync.h"
#include "support/workspace.h"

namespace quirlo::testing {

class KbTest : public ::testing::Test {
 protected:
  KbTest() {
    set("kb_enabled", "true");
    // Writing the setting does not change this flag, and kb_index_page returns at once while it is
    // false.
    engine_.enabled = true;
  }

  std::filesystem::path index_path() const { return workspace_.data_dir() / kKbIndexFileName; }

  void set(const std::string& key, const std::string& value) {
    // A fatal failure returns from this helper only, so the calling test runs on.
    ASSERT_TRUE(write_setting(workspace_.db(), key, value).ok());
  }

  void exec(const std::string& sql) {
    Status done = workspace_.conn().exec(sql);
    ASSERT_TRUE(done.ok()) << done.error().text();
  }

  // A page with one paragraph per text.
  std::string page(const std::string& title, const std::vector<std::string>& paragraphs) {
    std::string id = workspace_.add_page(title);
    // Orders count up from 0 as the texts are given, so three texts get 0, 1 and 2.
    int64_t order = 0;
    for (const std::string& text : paragraphs) {
      workspace_.add_block(id, "paragraph", "<p>" + text + "</p>", text, "{}", order++);
    }
    return id;
  }

  // The first column of every row of a query on the index, as text.
  std::vector<std::string> index_rows(const std::string& sql) {
    Result<KbGuard> guard = lock_kb(engine_);
    EXPECT_TRUE(guard.ok());
    std::vector<std::string> rows;
    // With no open index connection the result is empty, which makes index_count throw from at(0).
    if (!guard.ok() || !(*guard)->conn) return rows;
    Statement stmt = (*guard)->conn->prepare(sql).value();
    while (stmt.step().value()) {
      rows.push_back(stmt.is_null(0)     ? "NULL"
                     : stmt.text(0).ok() ? stmt.text(0).value()
                                         : std::to_string(stmt.integer(0).value()));
    }
    return rows;
  }

  int64_t index_count(const std::string& table) {
    // Joining the count to '' makes it text, which index_rows returns as is and stoll turns back
    // into a number.
    return std::stoll(index_rows("SELECT COUNT(*) || '' FROM " + table).at(0));
  }

  KbStatus sync(bool full = false) {
    Result<KbStatus> status = kb_sync_index(engine_, workspace_.db(), full);
    EXPECT_TRUE(status.ok()) << status.error().text();
    return status.ok() ? *status : KbStatus{};
  }

  // Members are destroyed in reverse order, so the engine goes while the workspace it indexes
  // still exists.
  TestWorkspace workspace_;
  KbEngine engine_;
};

}  // namespace quirlo::testing
