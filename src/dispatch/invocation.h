// One call of the page: the command name, its arguments, who sent it and how to answer it.
#pragma once

#include <functional>
#include <string>

#include "util/json.h"

namespace quirlo {

// Answers one call exactly once: the first resolve or reject is delivered, later ones are
// dropped. Move-only, so the answer has one owner at a time. A binary value (Json::binary) is a
// raw-bytes answer: the transports send it as application/octet-stream, never as JSON text.
class Resolver {
 public:
  using ResolveFunction = std::function<void(Json value)>;
  using RejectFunction = std::function<void(std::string text)>;

  Resolver(ResolveFunction on_resolve, RejectFunction on_reject);
  Resolver(Resolver&& other) noexcept;
  Resolver& operator=(Resolver&&) = delete;
  Resolver(const Resolver&) = delete;
  Resolver& operator=(const Resolver&) = delete;

  void resolve(Json value);
  void reject(std::string text);
  bool answered() const { return answered_; }

 private:
  ResolveFunction on_resolve_;
  RejectFunction on_reject_;
  bool answered_ = false;
};

struct Invocation {
  std::string command;  // compared byte for byte
  Json arguments;       // one object of camelCase keys; keys a command does not name are ignored
  std::string window_label;  // the window whose page made the call
  Resolver resolver;
};

}  // namespace quirlo
