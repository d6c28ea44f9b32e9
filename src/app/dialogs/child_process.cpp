/*
 * Runs one program to its end and returns its exit code with what it printed. The child writes
 * both output streams into a single pipe, which the parent drains until end of file or the
 * deadline; only then is the child reaped, after a kill if time ran out.
 */
#include "app/dialogs/child_process.h"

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

int exit_code_of(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace

Result<ProgramResult> run_program(const std::vector<std::string>& argv,
                                  std::chrono::milliseconds timeout) {
  if (argv.empty()) return AppError::plain("no program to run");
  int pipe_ends[2];
  // Close-on-exec keeps the original pipe ends out of the child; the copies made onto 1 and 2 lose
  // the flag and stay open.
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return AppError::plain(std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 2);
  std::vector<char*> arguments;
  for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);
  pid_t child = 0;
  // Looks argv[0] up in PATH when it has no slash, and returns the error number itself, which is
  // why the message uses spawned and not errno.
  int spawned = posix_spawnp(&child, argv[0].c_str(), &actions, nullptr, arguments.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_ends[1]);
  if (spawned != 0) {
    ::close(pipe_ends[0]);
    return AppError::plain(argv[0] + " cannot be run: " + std::strerror(spawned));
  }

  ProgramResult result;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  bool timed_out = false;
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The cast drops fractions, so less than a millisecond left counts as timed out.
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    pollfd wait{pipe_ends[0], POLLIN, 0};
    int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;  // the deadline is checked on the next turn
    char buffer[4096];
    ssize_t count = ::read(pipe_ends[0], buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    // With 65000 bytes kept, room is 536 and the rest of the chunk is dropped. At 0 the reading
    // still goes on, so a talkative child never blocks on a full pipe.
    size_t room = kMaxProgramOutput - result.output.size();
    result.output.append(buffer, std::min(room, static_cast<size_t>(count)));
  }
  ::close(pipe_ends[0]);
  // Before waitpid, while the unreaped child still owns its process id.
  if (timed_out) ::kill(child, SIGKILL);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (timed_out) return AppError::plain(argv[0] + " did not finish in time");
  result.exit_code = exit_code_of(status);
  return result;
}

}  // namespace quirlo
