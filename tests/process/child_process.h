// Runs the real program as a child process: arguments, environment changes, its first output
// line, its standard error and how it ended.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quirlo::testing {

class ChildProcess {
 public:
  // `environment` adds or replaces variables; a nullopt value removes one. Standard error goes
  // to `error_file`.
  ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
               const std::map<std::string, std::optional<std::string>>& environment,
               const std::filesystem::path& error_file);
  // Ends a child that still runs.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The next line of standard output, without its line feed; nothing at its end or timeout.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout);
  // The wait status once it has ended, or nothing after the timeout.
  std::optional<int> wait(std::chrono::milliseconds timeout);
  std::string errors() const;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  std::string buffered_;
  std::filesystem::path error_file_;
  std::optional<int> status_;
};

}  // namespace quirlo::testing
