// Helper programs: arguments pass untouched, streams stay apart, time-outs kill.
#include "util/program.h"

#include <gtest/gtest.h>

namespace quirlo {
namespace {

using namespace std::chrono_literals;

TEST(RunProgram, ArgumentsReachTheProgramUnchanged) {
  Result<ProgramResult> ran = run_program({"printf", "%s|", "a b", "$(echo no)", ";x"}, 10s);
  ASSERT_TRUE(ran.ok()) << ran.error().text();
  EXPECT_EQ(ran->exit_code, 0);
  EXPECT_FALSE(ran->timed_out);
  EXPECT_EQ(ran->output, "a b|$(echo no)|;x|");
  EXPECT_FALSE(run_program({"/nonexistent/program"}, 10s).ok());
}

TEST(RunProgram, KeepsTheStreamsApartAndDrainsThemWhileRunning) {
  // Far more than a pipe holds on both streams before the program can end.
  Result<ProgramResult> ran = run_program(
      {"sh", "-c",
       "head -c 3000000 /dev/zero; head -c 2000000 /dev/zero >&2; echo bad >&2; exit 3"},
      10s, 100);
  ASSERT_TRUE(ran.ok()) << ran.error().text();
  EXPECT_FALSE(ran->timed_out);
  EXPECT_EQ(ran->exit_code, 3);
  EXPECT_EQ(ran->output, std::string(100, '\0'));
  EXPECT_EQ(ran->errors, std::string(100, '\0'));

  ran = run_program({"sh", "-c", "echo out $QUIRLO_X; echo err >&2"}, 10s, 100, {"QUIRLO_X=1"});
  ASSERT_TRUE(ran.ok());
  EXPECT_EQ(ran->output, "out 1\n");
  EXPECT_EQ(ran->errors, "err\n");
}

TEST(RunProgram, AProgramPastItsTimeIsKilled) {
  for (const char* script : {"sleep 5", "exec >&- 2>&-; sleep 5"}) {
    auto start = std::chrono::steady_clock::now();
    Result<ProgramResult> ran = run_program({"sh", "-c", script}, 200ms);
    ASSERT_TRUE(ran.ok()) << script;
    EXPECT_TRUE(ran->timed_out) << script;
    EXPECT_EQ(ran->exit_code, -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s) << script;
  }
}

// A shell passes on the last entry of a name it was given; an added variable must be the only one.
TEST(RunProgram, AnAddedVariableReplacesTheProcessOwn) {
  ASSERT_EQ(::setenv("QUIRLO_PROGRAM_TEST", "own", 1), 0);
  Result<ProgramResult> result = run_program(
      {"sh", "-c", "echo \"$QUIRLO_PROGRAM_TEST\"; env | grep -c '^QUIRLO_PROGRAM_TEST='"},
      std::chrono::seconds(30), kMaxProgramOutput, {"QUIRLO_PROGRAM_TEST=added"});
  ::unsetenv("QUIRLO_PROGRAM_TEST");
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->output, "added\n1\n");
}

}  // namespace
}  // namespace quirlo
