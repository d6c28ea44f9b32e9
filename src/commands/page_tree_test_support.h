// A workspace driven through the page-tree commands, with small reads of the stored rows.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "commands/registration.h"
#include "support/command_harness.h"

namespace quirlo::testing {

class PageTreeTest : public ::testing::Test {
 protected:
  // The answer of a call that must succeed.
  Json ok(const std::string& name, Json args = Json::object()) {
    Answer answer = harness_.call(name, std::move(args));
    EXPECT_TRUE(answer.ok) << name << ": " << answer.error;
    return answer.value;
  }

  // The error text of a call that must fail.
  std::string error(const std::string& name, Json args = Json::object()) {
    Answer answer = harness_.call(name, std::move(args));
    EXPECT_FALSE(answer.ok) << name << " answered " << to_json_text(answer.value);
    return answer.error;
  }

  Json create(Json input) { return ok("create_page", Json{{"input", std::move(input)}}); }
  Json detail(const std::string& id) { return ok("get_page_detail", Json{{"id", id}}); }
  Json page(const std::string& id) { return detail(id)["page"]; }

  TestWorkspace& workspace() { return harness_.workspace(); }
  std::string add_page(const std::string& title, const std::string& parent = "",
                       bool trashed = false, const std::string& page_type = "doc") {
    return workspace().add_page(title, parent, trashed, page_type);
  }
  std::vector<std::string> follow_ups() { return harness_.hooks().calls(); }
  void forget_follow_ups() { harness_.hooks().clear(); }

  void exec(const std::string& sql) {
    Status done = workspace().conn().exec(sql);
    ASSERT_TRUE(done.ok()) << done.error().text();
  }

  // The first column of the first row, bound to `argument`; nullopt when there is no row or the
  // value is NULL.
  std::optional<std::string> text(const std::string& sql, const std::string& argument = "") {
    Statement stmt = workspace().conn().prepare(sql).value();
    if (!argument.empty()) stmt.bind(1, argument);
    if (!stmt.step().value() || stmt.is_null(0)) return std::nullopt;
    return stmt.text(0).value();
  }

  int64_t count(const std::string& sql, const std::string& argument = "") {
    Statement stmt = workspace().conn().prepare(sql).value();
    if (!argument.empty()) stmt.bind(1, argument);
    EXPECT_TRUE(stmt.step().value()) << sql;
    return stmt.integer(0).value();
  }

  // The ids of a list of records, in order.
  static std::vector<std::string> ids(const Json& records, const char* key = "id") {
    std::vector<std::string> out;
    for (const Json& record : records) out.push_back(record[key].get<std::string>());
    return out;
  }

 private:
  CommandHarness harness_{register_page_tree_commands};
};

}  // namespace quirlo::testing
