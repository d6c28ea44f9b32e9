// The shared state objects of the application, one per type, looked up by type.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <typeindex>
#include <unordered_map>

#include "db/database.h"
#include "dispatch/catalogue.h"

namespace quirlo {

// The catalogue key under which commands take a state type. Types without one are shared state
// that commands reach through the application, never by key. A state type of a higher folder
// names its key beside its own definition, so this folder never includes upward.
template <typename T>
struct StateKeyOf;
template <>
struct StateKeyOf<Database> {
  static constexpr StateKey value = StateKey::db;
};

template <typename T>
concept KeyedState = requires {
  StateKeyOf<T>::value;
};

// Objects are registered at start-up (and possibly later) and live as long as the registry;
// lookups may come from any thread.
class StateRegistry {
 public:
  // False, keeping the first object, when the type is already registered (or object is null).
  template <typename T>
  bool manage(std::shared_ptr<T> object) {
    if (!object) return false;
    std::optional<StateKey> key;
    if constexpr (KeyedState<T>) key = StateKeyOf<T>::value;
    return insert(typeid(T), std::move(object), key);
  }

  // nullptr when the type is not registered.
  template <typename T>
  T* find() const {
    return static_cast<T*>(lookup(typeid(T)));
  }

  bool has(StateKey key) const;

 private:
  bool insert(std::type_index type, std::shared_ptr<void> object, std::optional<StateKey> key);
  void* lookup(std::type_index type) const;

  mutable std::shared_mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> objects_;
  std::array<bool, kStateKeyCount> keys_{};
};

}  // namespace quirlo
