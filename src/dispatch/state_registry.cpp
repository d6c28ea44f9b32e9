/*
 * Keeps type-erased objects and the flags of their catalogue keys under one shared mutex: lookups
 * share it, insertion takes it alone.
 */
#include "dispatch/state_registry.h"

#include <mutex>

namespace quirlo {

bool StateRegistry::has(StateKey key) const {
  std::shared_lock lock(mutex_);
  return keys_[static_cast<size_t>(key)];
}

bool StateRegistry::insert(std::type_index type, std::shared_ptr<void> object,
                           std::optional<StateKey> key) {
  std::unique_lock lock(mutex_);
  // emplace leaves an existing entry in place, so a duplicate returns before its key is marked.
  if (!objects_.emplace(type, std::move(object)).second) return false;
  if (key) keys_[static_cast<size_t>(*key)] = true;
  return true;
}

void* StateRegistry::lookup(std::type_index type) const {
  std::shared_lock lock(mutex_);
  auto it = objects_.find(type);
  return it == objects_.end() ? nullptr : it->second.get();
}

}  // namespace quirlo
