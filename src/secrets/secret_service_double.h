// A small Secret Service for tests: it owns org.freedesktop.secrets on the session bus of the
// process (a private one the test runs under) and answers what libsecret asks to store, look up
// and clear passwords, with the "plain" session only. Items live in memory.
#pragma once

#include <map>
#include <memory>
#include <string>

namespace quirlo::testing {

class SecretServiceDouble {
 public:
  // Owns the name before it returns; ends when destroyed, leaving the bus without a service.
  SecretServiceDouble();
  ~SecretServiceDouble();
  SecretServiceDouble(const SecretServiceDouble&) = delete;
  SecretServiceDouble& operator=(const SecretServiceDouble&) = delete;

  // The stored secrets keyed by their "workspace" and "name" attributes ("workspace/name").
  std::map<std::string, std::string> secrets() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace quirlo::testing
