// The application's handlers over a fake shell and a real temporary workspace, with the
// application commands registered, for the shell's tests.
#pragma once

#include <future>
#include <memory>

#include "app/app_commands.h"
#include "app/app_context.h"
#include "app/pending_open_files.h"
#include "app/quick_capture.h"
#include "support/command_harness.h"
#include "support/fake_shell.h"
#include "support/workspace.h"

namespace quirlo::testing {

class AppFixture {
 public:
  explicit AppFixture(std::vector<std::string> launch_files = {}) {
    states.manage(std::make_shared<QuickState>());
    states.manage(std::make_shared<PendingOpenFiles>(std::move(launch_files)));
    states.manage(workspace.shared_db());
    register_app_commands(dispatcher, app);
  }

  Answer call(const std::string& name, Json args = Json::object()) {
    auto answer = std::make_shared<std::promise<Answer>>();
    auto future = answer->get_future();
    Resolver resolver(
        [answer](Json value) {
          answer->set_value(Answer{true, std::move(value), {}});
        },
        [answer](std::string text) {
          answer->set_value(Answer{false, nullptr, std::move(text)});
        });
    if (!dispatcher.invoke(Invocation{name, std::move(args), "main", std::move(resolver)})) {
      return Answer{false, nullptr, command_not_found_text(name)};
    }
    return future.get();
  }

  QuickState& quick() { return *states.find<QuickState>(); }
  Database& db() { return workspace.db(); }

  FakeShell shell;
  TestWorkspace workspace;
  StateRegistry states;
  AppContext app{shell, states, pool};
  Dispatcher dispatcher{states, pool};
  // Last, so its remaining jobs finish while everything above still exists.
  BlockingPool pool;
};

}  // namespace quirlo::testing
