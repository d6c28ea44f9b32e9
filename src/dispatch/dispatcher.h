// Routes each call of the page to the handler registered for its command name.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/arguments.h"
#include "dispatch/blocking_pool.h"
#include "dispatch/catalogue.h"
#include "dispatch/invocation.h"
#include "dispatch/state_registry.h"
#include "util/error.h"
#include "util/json.h"

namespace quirlo {

// "Command <name> not found": the transport's answer when invoke returns false.
std::string command_not_found_text(std::string_view name);
// The answer when a command's state object has not been registered: the reason set below, else
// the internal text that names the state and the command.
std::string state_not_managed_text(StateKey key, std::string_view command);
// Why the state objects are missing for now, in words for the user (a workspace that could not be
// opened at start); nullopt once they are there.
void set_missing_state_reason(std::optional<std::string> reason);

// What a handler sees of one call. The state objects of its catalogue entry are registered
// before the handler runs.
class CommandCall {
 public:
  CommandCall(const CommandSpec& command, Json arguments, std::string window_label,
              const StateRegistry& states);

  const CommandSpec& command() const { return command_; }
  const std::string& window_label() const { return window_label_; }
  Arguments& args() { return arguments_; }

  // A state object that the catalogue entry names; asking for another is a programming error
  // and ends the process.
  template <typename T>
  T& state() const {
    T* object = states_.find<T>();
    if (!declares(StateKeyOf<T>::value) || object == nullptr)
      undeclared_state(StateKeyOf<T>::value);
    return *object;
  }

 private:
  bool declares(StateKey key) const;
  [[noreturn]] void undeclared_state(StateKey key) const;

  const CommandSpec& command_;
  std::string window_label_;
  Arguments arguments_;
  const StateRegistry& states_;
};

// The workspace for a pool command whose catalogue entry takes no state key (its body reaches the
// store itself); "state not managed" for `db` when none is registered.
Result<std::reference_wrapper<Database>> workspace_of(const StateRegistry& states,
                                                      const CommandCall& call);

// A command body: the call's JSON answer, or the error whose text rejects it.
using CommandHandler = std::function<Result<Json>(CommandCall&)>;

// Synchronous commands run on the thread that calls invoke (the transports' "main" thread); an
// asynchronous command's state lookup, argument reading and body run as one job on the pool.
// The registry and the pool must outlive the dispatcher's jobs.
class Dispatcher {
 public:
  Dispatcher(const StateRegistry& states, BlockingPool& pool);

  // Registration happens before the first call. A name outside the catalogue, or a second handler
  // for one name, is refused.
  Status handle(std::string_view name, CommandHandler handler);

  // True: a command took the call and answers it exactly once (a synchronous one before
  // returning). False: no handler has this name; the call is dropped unanswered and the transport
  // answers it with command_not_found_text.
  bool invoke(Invocation invocation);

 private:
  const StateRegistry& states_;
  BlockingPool& pool_;
  std::vector<CommandHandler> handlers_;  // by catalogue position
};

}  // namespace quirlo
