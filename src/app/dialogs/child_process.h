// Running a helper program: an argument vector, never a shell line; bounded in time and output.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "util/error.h"

namespace quirlo {

struct ProgramResult {
  int exit_code = 0;   // -1 when a signal ended it
  std::string output;  // standard output and error, at most kMaxProgramOutput bytes
};

inline constexpr size_t kMaxProgramOutput = 64 * 1024;

// Standard input is empty. A program still running after `timeout` is killed and reported so.
Result<ProgramResult> run_program(const std::vector<std::string>& argv,
                                  std::chrono::milliseconds timeout);

}  // namespace quirlo
