// A GoogleTest fixture that drives one group of commands through the harness, with small reads
// of the stored rows.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/command_harness.h"

namespace quirlo::testing {

class CommandTest : public ::testing::Test {
 protected:
  explicit CommandTest(const CommandHarness::Registration& register_commands)
      : harness_(register_commands) {}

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

  TestWorkspace& workspace() { return harness_.workspace(); }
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

 private:
  CommandHarness harness_;
};

}  // namespace quirlo::testing
