// What the application's own handlers reach: the shell, the shared state objects and the pool
// for blocking work. All three live as long as the application.
#pragma once

#include "dispatch/blocking_pool.h"
#include "dispatch/state_registry.h"
#include "shell/shell.h"

namespace quirlo {

struct AppContext {
  Shell& shell;
  StateRegistry& states;
  BlockingPool& pool;
};

}  // namespace quirlo
