/*
 * Runs a child program with both output streams caught through pipes. run_program spawns the
 * child, closes its own copies of the write ends, then polls and drains both streams until each
 * ends or the deadline passes. After that it waits for the exit itself under the same deadline. A
 * child that overruns is killed and reaped before the result goes back.
 */
#include "util/program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace quirlo {
namespace {

// The exit status macro is meaningful only after a normal exit; -1 cannot be mistaken for a real
// code, which lies between 0 and 255.
int exit_code_of(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

struct Pipe {
  int read_end = -1;
  int write_end = -1;
  // Closes whatever is still open, so the early returns of run_program leak no descriptor.
  ~Pipe() {
    if (read_end >= 0) ::close(read_end);
    if (write_end >= 0) ::close(write_end);
  }
  bool open() {
    int ends[2];
    // Close-on-exec keeps the pipe ends themselves out of the child; only the copies made as
    // descriptors 1 and 2 live on there, as dup2 clears the flag.
    if (::pipe2(ends, O_CLOEXEC) != 0) return false;
    read_end = ends[0];
    write_end = ends[1];
    return true;
  }
  void close_write() {
    ::close(write_end);
    // Marks the end as closed, or the destructor would close the same number again, which may by
    // then belong to another file.
    write_end = -1;
  }
};

// Reads what is there; false at the end of the stream.
bool drain(int fd, std::string& into, size_t max_output) {
  char buffer[16384];
  ssize_t count = ::read(fd, buffer, sizeof buffer);
  // An interrupted or empty read is not the end of the stream; any other error is treated as the
  // end.
  if (count < 0) return errno == EINTR || errno == EAGAIN;
  if (count == 0) return false;
  // Taking the smaller value first keeps the unsigned subtraction from wrapping. With a limit of
  // 100 and 90 bytes held, 10 more are kept and the rest of the read is dropped.
  size_t room = max_output - std::min(max_output, into.size());
  into.append(buffer, std::min(room, static_cast<size_t>(count)));
  return true;
}

}  // namespace

Result<ProgramResult> run_program(const std::vector<std::string>& argv,
                                  std::chrono::milliseconds timeout, size_t max_output,
                                  const std::vector<std::string>& extra_environment) {
  if (argv.empty()) return AppError::plain("no program to run");
  Pipe out;
  Pipe err;
  if (!out.open() || !err.open()) return AppError::plain(std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write_end, 1);
  posix_spawn_file_actions_adddup2(&actions, err.write_end, 2);
  std::vector<char*> arguments;
  // The pointers borrow from argv, which outlives the spawn call; the list must end with a null
  // pointer.
  for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);
  // An addition replaces this process's entry of its name: with both, which one a program sees
  // depends on how it reads them (a shell script takes the last, and passes on only that).
  const auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
  std::vector<char*> environment;
  for (const std::string& entry : extra_environment)
    environment.push_back(const_cast<char*>(entry.c_str()));
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view name = name_of(*entry);
    // Only the part before "=" is compared, so "A=1" replaces "A=2" but leaves "AB=2" alone.
    const bool replaced =
        std::any_of(extra_environment.begin(), extra_environment.end(),
                    [&](const std::string& added) { return name_of(added) == name; });
    if (!replaced) environment.push_back(*entry);
  }
  environment.push_back(nullptr);
  pid_t child = 0;
  // Looks the program up in PATH when its name holds no slash. It returns the error number instead
  // of setting errno, hence strerror(spawned) below.
  int spawned = posix_spawnp(&child, argv[0].c_str(), &actions, nullptr, arguments.data(),
                             environment.data());
  posix_spawn_file_actions_destroy(&actions);
  // While this process held a write end, reading would never reach the end of the stream, even
  // after the child exits.
  out.close_write();
  err.close_write();
  if (spawned != 0) return AppError::plain(argv[0] + " cannot be run: " + std::strerror(spawned));

  ProgramResult result;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  bool out_open = true;
  bool err_open = true;
  while (out_open || err_open) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The cast drops fractions, so less than one millisecond left already counts as timed out.
    if (left.count() <= 0) {
      result.timed_out = true;
      break;
    }
    // poll ignores a negative descriptor, which takes an ended stream out of the wait.
    pollfd waits[2] = {{out_open ? out.read_end : -1, POLLIN, 0},
                       {err_open ? err.read_end : -1, POLLIN, 0}};
    int ready = ::poll(waits, 2, static_cast<int>(left.count()));
    if (ready <= 0) continue;  // EINTR, or the deadline checked on the next turn
    // Tests for any event, not just POLLIN: a hang-up without data must also reach drain, which
    // then reads the end of the stream.
    if (waits[0].revents != 0) out_open = drain(out.read_end, result.output, max_output);
    if (waits[1].revents != 0) err_open = drain(err.read_end, result.errors, max_output);
  }
  // A program that closed its streams but lingers still counts against its time.
  int status = 0;
  while (!result.timed_out) {
    // Returns 0 at once while the child still runs, so the deadline can be checked between tries.
    pid_t ended = ::waitpid(child, &status, WNOHANG);
    if (ended == child || (ended < 0 && errno != EINTR)) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      result.timed_out = true;
      break;
    }
    ::usleep(20'000);
  }
  if (result.timed_out) {
    ::kill(child, SIGKILL);
    // SIGKILL cannot be caught, so this wait is for reaping the child; without it a zombie would
    // remain.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    result.exit_code = -1;
    return result;
  }
  result.exit_code = exit_code_of(status);
  return result;
}

}  // namespace quirlo
