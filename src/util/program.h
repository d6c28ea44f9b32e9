// Running a helper program: an argument vector, never a shell line; bounded in time and output.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "util/error.h"

namespace quirlo {

inline constexpr size_t kMaxProgramOutput = 64 * 1024;

struct ProgramResult {
  int exit_code = 0;       // -1 when a signal ended it
  bool timed_out = false;  // it ran past its time and was killed
  std::string output;      // standard output, cut at the limit
  std::string errors;      // standard error, cut at the limit
};

// Standard input is empty; `extra_environment` ("NAME=value") is added to this process's, in place
// of an entry of the same name. Both
// streams are read while the program runs, so a talkative program never stalls on a full pipe; what
// passes `max_output` bytes per stream is read and dropped. A program still running after `timeout`
// is killed. Fails only when the program cannot be started.
Result<ProgramResult> run_program(const std::vector<std::string>& argv,
                                  std::chrono::milliseconds timeout,
                                  size_t max_output = kMaxProgramOutput,
                                  const std::vector<std::string>& extra_environment = {});

}  // namespace quirlo
