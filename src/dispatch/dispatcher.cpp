/*
 * Finds the handler of a call by its command name, runs it and passes the one result to the call's
 * resolver. Commands that are not async run on the calling thread, as do async ones where the
 * thread has asked for that; the rest become a job on the pool. Both ways go through the same
 * steps: check the state objects, build the call, run the handler, turn an exception into an
 * error, then resolve or reject. Handlers have to be registered before calls arrive, as the table
 * of handlers has no lock.
 */
#include "dispatch/dispatcher.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>

#include "dispatch/in_place.h"
#include "util/idle_trim.h"

namespace quirlo {
namespace {

Result<Json> run_handler(const CommandSpec& command, const CommandHandler& handler,
                         Invocation& invocation, const StateRegistry& states) {
  // States are checked in catalogue order and before the handler can read an argument, so a call
  // with both faults reports the state, and with two states missing the first one is named.
  for (StateKey key : command.states()) {
    if (!states.has(key)) return AppError::plain(state_not_managed_text(key, command.name));
  }
  // Moves the arguments and window label out of the invocation; the resolver stays behind for
  // answer() to use.
  CommandCall call(command, std::move(invocation.arguments), std::move(invocation.window_label),
                   states);
  // No exception crosses the command boundary: the call is still answered once.
  try {
    return handler(call);
  } catch (const std::exception& failure) {
    return AppError::plain("Command " + std::string(command.name) +
                           " failed unexpectedly: " + failure.what());
  } catch (...) {
    return AppError::plain("Command " + std::string(command.name) + " failed unexpectedly");
  }
}

void answer(const CommandSpec& command, const CommandHandler& handler, Invocation& invocation,
            const StateRegistry& states) {
  Result<Json> result = run_handler(command, handler, invocation, states);
  if (result.ok()) {
    invocation.resolver.resolve(std::move(result).value());
  } else {
    invocation.resolver.reject(result.error().text());
  }
}

// Guards the reason below, which is shared by the whole process and may be read from pool jobs
// while another thread sets it.
std::mutex g_missing_state_mutex;
std::optional<std::string> g_missing_state_reason;

}  // namespace

void set_missing_state_reason(std::optional<std::string> reason) {
  std::lock_guard lock(g_missing_state_mutex);
  g_missing_state_reason = std::move(reason);
}

std::string command_not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

std::string state_not_managed_text(StateKey key, std::string_view command) {
  {
    std::lock_guard lock(g_missing_state_mutex);
    // Returned as a copy made under the lock. The block ends the lock before the longer text is
    // put together.
    if (g_missing_state_reason) return *g_missing_state_reason;
  }
  std::string text = "state not managed for field `";
  text.append(state_key_name(key)).append("` on command `").append(command);
  text.append("`. You must call `.manage()` before using this command");
  return text;
}

CommandCall::CommandCall(const CommandSpec& command, Json arguments, std::string window_label,
                         const StateRegistry& states)
    : command_(command),
      window_label_(std::move(window_label)),
      arguments_(command, std::move(arguments)),
      states_(states) {}

bool CommandCall::declares(StateKey key) const {
  auto keys = command_.states();
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

void CommandCall::undeclared_state(StateKey key) const {
  std::string_view name = state_key_name(key);
  // The names are string views without a promised terminating zero, so each is printed with its
  // length.
  std::fprintf(stderr, "[Quirlo] command %.*s takes state %.*s against its catalogue entry\n",
               static_cast<int>(command_.name.size()), command_.name.data(),
               static_cast<int>(name.size()), name.data());
  std::abort();
}

Result<std::reference_wrapper<Database>> workspace_of(const StateRegistry& states,
                                                      const CommandCall& call) {
  Database* db = states.find<Database>();
  if (db == nullptr)
    return AppError::plain(state_not_managed_text(StateKey::db, call.command().name));
  return std::ref(*db);
}

// One empty slot for each catalogue entry, sized once, so that command_index() is a valid position
// for any command found by name.
Dispatcher::Dispatcher(const StateRegistry& states, BlockingPool& pool)
    : states_(states), pool_(pool), handlers_(command_catalogue().size()) {}

Status Dispatcher::handle(std::string_view name, CommandHandler handler) {
  const CommandSpec* command = find_command(name);
  if (command == nullptr) {
    return AppError::validation("no command named " + std::string(name) + " in the catalogue");
  }
  CommandHandler& slot = handlers_[command_index(*command)];
  // Checked before the empty handler, so a second registration is reported as a duplicate whatever
  // it passes. A refused registration leaves the slot as it was.
  if (slot) return AppError::validation("command " + std::string(name) + " already has a handler");
  // An empty handler would look to invoke() like a command that was never registered.
  if (!handler) return AppError::validation("empty handler for command " + std::string(name));
  slot = std::move(handler);
  return {};
}

bool Dispatcher::invoke(Invocation invocation) {
  const CommandSpec* command = find_command(invocation.command);
  if (command == nullptr) return false;
  const CommandHandler& handler = handlers_[command_index(*command)];
  // A command whose handler is not registered yet is unknown to the page.
  if (!handler) return false;

  // Only async is told apart here; in_dispatcher takes the same path as sync.
  if (command->mode != CommandMode::async || AsyncCallsInPlace::on_this_thread()) {
    answer(*command, handler, invocation, states_);
    note_memory_activity();  // the pool notes its own jobs
    return true;
  }
  // Held by a shared pointer so that the job can be copied even if the invocation cannot. The
  // command pointer leads into the catalogue, not into the moved request, and stays valid.
  auto task = std::make_shared<Invocation>(std::move(invocation));
  // The job gets its own copy of the handler but only a reference to the registry, which therefore
  // has to outlive it.
  pool_.spawn(
      [command, handler, task, &states = states_] { answer(*command, handler, *task, states); });
  return true;
}

}  // namespace quirlo
