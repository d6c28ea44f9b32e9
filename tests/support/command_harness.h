// Drives commands the way a page does: name and JSON in, JSON or an error text out, through the
// real dispatcher on a real temporary workspace.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "db/hooks.h"
#include "dispatch/blocking_pool.h"
#include "dispatch/dispatcher.h"
#include "dispatch/state_registry.h"
#include "support/recording_hooks.h"
#include "support/workspace.h"

namespace quirlo::testing {

struct Answer {
  bool ok = false;
  Json value;         // when ok
  std::string error;  // when not
};

class CommandHarness {
 public:
  using Registration = std::function<void(Dispatcher&, WorkspaceHooks&)>;
  explicit CommandHarness(const Registration& register_commands, bool seed = false);

  // Waits for asynchronous commands; an unknown name answers "Command <name> not found".
  Answer call(const std::string& name, Json args = Json::object());
  // Parses the arguments from text first.
  Answer call(const std::string& name, const std::string& args_json);

  TestWorkspace& workspace() { return workspace_; }
  RecordingHooks& hooks() { return hooks_; }
  // For command groups that register with the state registry rather than the hooks.
  Dispatcher& dispatcher() { return dispatcher_; }
  const StateRegistry& states() const { return states_; }

 private:
  TestWorkspace workspace_;
  RecordingHooks hooks_;
  StateRegistry states_;
  BlockingPool pool_;
  Dispatcher dispatcher_;
};

}  // namespace quirlo::testing
