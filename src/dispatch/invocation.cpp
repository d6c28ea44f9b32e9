#include "dispatch/invocation.h"

#include <utility>

namespace quirlo {

Resolver::Resolver(ResolveFunction on_resolve, RejectFunction on_reject)
    : on_resolve_(std::move(on_resolve)), on_reject_(std::move(on_reject)) {}

// A moved-from resolver counts as answered, so it can never answer a second time.
Resolver::Resolver(Resolver&& other) noexcept
    : on_resolve_(std::move(other.on_resolve_)),
      on_reject_(std::move(other.on_reject_)),
      answered_(std::exchange(other.answered_, true)) {}

void Resolver::resolve(Json value) {
  if (std::exchange(answered_, true)) return;
  if (on_resolve_) on_resolve_(std::move(value));
}

void Resolver::reject(std::string text) {
  if (std::exchange(answered_, true)) return;
  if (on_reject_) on_reject_(std::move(text));
}

}  // namespace quirlo
