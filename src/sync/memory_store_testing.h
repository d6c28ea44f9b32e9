// An in-memory remote store for engine tests; keys list in insertion order. Operations (and the
// fault hook) run one at a time, whatever thread calls them.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "sync/remote_store.h"

namespace quirlo::testing {

// Holds the remote files as key and value pairs in a vector, searched from the front by exact key.
// Each store operation takes the mutex, lets check run the fault hook, and then touches the
// vector, so an injected error leaves the files as they were. Puts and removes take effect at
// once; flush does nothing but run the hook.
class MemoryStore final : public RemoteStore {
 public:
  // Open to tests directly; such access bypasses the mutex, so no other thread may be using the
  // store meanwhile.
  std::vector<std::pair<std::string, std::string>> files;
  // Called before each operation with its name and key; a returned error fails it.
  std::function<Status(std::string_view op, std::string_view key)> fault;

  Result<std::vector<std::string>> list(std::string_view prefix) override {
    std::lock_guard lock(mutex_);
    TRY_STATUS(check("list", prefix));
    std::vector<std::string> keys;
    // Lists one level: for "pages/", the key "pages/a.json" matches but "pages/new/x.json" does
    // not, as a slash follows the prefix.
    for (const auto& [key, value] : files)
      if (key.starts_with(prefix) && key.find('/', prefix.size()) == std::string::npos)
        keys.push_back(key);
    return keys;
  }
  Result<std::optional<std::string>> get(std::string_view key) override {
    std::lock_guard lock(mutex_);
    TRY_STATUS(check("get", key));
    auto it = find(key);
    if (it == files.end()) return std::optional<std::string>{};
    return std::optional<std::string>(it->second);
  }
  Status put(std::string_view key, std::string_view value) override {
    std::lock_guard lock(mutex_);
    TRY_STATUS(check("put", key));
    // Looked up after the hook has run, so a hook that changes the files cannot leave this
    // iterator stale.
    auto it = find(key);
    if (it == files.end())
      files.emplace_back(std::string(key), std::string(value));
    else
      it->second = std::string(value);
    return {};
  }
  Status remove(std::string_view key) override {
    std::lock_guard lock(mutex_);
    TRY_STATUS(check("remove", key));
    auto it = find(key);
    if (it != files.end()) files.erase(it);
    return {};
  }
  Result<bool> create(std::string_view key, std::string_view value) override {
    std::lock_guard lock(mutex_);
    TRY_STATUS(check("create", key));
    if (find(key) != files.end()) return false;
    files.emplace_back(std::string(key), std::string(value));
    return true;
  }
  Status flush() override {
    std::lock_guard lock(mutex_);
    return check("flush", "");
  }
  // Takes no lock and skips the fault hook, so a check in a test cannot trigger an injected error.
  bool has(std::string_view key) { return find(key) != files.end(); }

 private:
  // Recursive because the hook runs with the lock held and may itself call the store on the same
  // thread.
  std::recursive_mutex mutex_;
  Status check(std::string_view op, std::string_view key) {
    if (fault) return fault(op, key);
    return {};
  }
  std::vector<std::pair<std::string, std::string>>::iterator find(std::string_view key) {
    return std::find_if(files.begin(), files.end(), [&](const auto& f) { return f.first == key; });
  }
};

// Passes every operation on to another store; a test's store overrides the ones it watches.
class ForwardingStore : public RemoteStore {
 public:
  // Keeps a reference, not ownership: the inner store must outlive this one.
  explicit ForwardingStore(RemoteStore& inner) : inner_(inner) {}
  Result<std::vector<std::string>> list(std::string_view prefix) override {
    return inner_.list(prefix);
  }
  Result<std::optional<std::string>> get(std::string_view key) override { return inner_.get(key); }
  Status put(std::string_view key, std::string_view value) override {
    return inner_.put(key, value);
  }
  Status remove(std::string_view key) override { return inner_.remove(key); }
  Result<bool> create(std::string_view key, std::string_view value) override {
    return inner_.create(key, value);
  }
  Status flush() override { return inner_.flush(); }

 protected:
  RemoteStore& inner_;
};

}  // namespace quirlo::testing
