// The folder commands driven through the real dispatcher over real temporary folders, with a
// recording desktop so that nothing is ever started.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "folders/folders.h"
#include "support/command_test.h"
#include "support/fake_opener.h"
#include "support/temp_dir.h"

namespace quirlo::testing {

// Built before the command fixture, so the handlers' opener exists whenever they run.
struct OpenerHolder {
  FakeOpener opener;
};

class FolderCommandsTest : protected OpenerHolder, public CommandTest {
 protected:
  FolderCommandsTest()
      : CommandTest([this](Dispatcher& dispatcher, WorkspaceHooks& hooks) {
          register_folder_commands(dispatcher, hooks, opener);
        }) {}

  std::string at(const std::string& name) const { return (dir_.path() / name).string(); }
  void file(const std::string& name, const std::string& text = "") {
    write_text(dir_ / name, text);
  }
  void folder(const std::string& name) { std::filesystem::create_directories(dir_ / name); }

  TempDir dir_;
};

// Sets a path's modification time (not following links).
inline void set_modified(const std::filesystem::path& path, time_t seconds, long nanoseconds) {
  struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

}  // namespace quirlo::testing
