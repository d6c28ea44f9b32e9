/*
 * A thread-local flag held up by a scope object marks threads that run asynchronous commands
 * themselves.
 */
#include "dispatch/in_place.h"

#include "dispatch/catalogue.h"

namespace quirlo {
namespace {
thread_local bool t_in_place = false;
}  // namespace

bool runs_beside_main(std::string_view command) {
  const CommandSpec* spec = find_command(command);
  return spec != nullptr && spec->mode == CommandMode::async;
}

// The saved value lets scopes nest: when an inner one ends, the outer one's true comes back.
AsyncCallsInPlace::AsyncCallsInPlace() : outer_(t_in_place) { t_in_place = true; }

AsyncCallsInPlace::~AsyncCallsInPlace() { t_in_place = outer_; }

bool AsyncCallsInPlace::on_this_thread() { return t_in_place; }

}  // namespace quirlo
