/*
 * Hands out exclusive access to the knowledge base state as a guard that owns the mutex. A guard
 * released while an exception unwinds its scope marks the engine poisoned, and both ways of
 * locking refuse from then on.
 */
#include "kb/engine.h"

#include <exception>

namespace quirlo {

KbGuard::KbGuard(KbEngine& engine, std::unique_lock<std::mutex> lock)
    : engine_(&engine), lock_(std::move(lock)), exceptions_at_entry_(std::uncaught_exceptions()) {}

KbGuard::KbGuard(KbGuard&& other) noexcept
    : engine_(other.engine_),
      lock_(std::move(other.lock_)),
      exceptions_at_entry_(other.exceptions_at_entry_) {}

KbGuard::~KbGuard() { release(); }

void KbGuard::release() {
  if (!lock_.owns_lock()) return;
  // The count is compared with the one at entry, so a guard made during an unwinding already under
  // way does not poison. The flag must be set before the unlock, or the next holder could miss it.
  if (std::uncaught_exceptions() > exceptions_at_entry_) engine_->poisoned_ = true;
  lock_.unlock();
}

Result<KbGuard> lock_kb(KbEngine& engine) {
  std::unique_lock<std::mutex> lock(engine.mutex_);
  if (engine.poisoned_) return AppError::lock_poisoned();
  return KbGuard(engine, std::move(lock));
}

KbTryLock try_lock_kb(KbEngine& engine) {
  std::unique_lock<std::mutex> lock(engine.mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return {};
  if (engine.poisoned_) return {std::nullopt, true};
  return {KbGuard(engine, std::move(lock)), false};
}

void close_kb_connection(KbEngine& engine) {
  Result<KbGuard> guard = lock_kb(engine);
  if (!guard.ok()) return;
  (*guard)->conn.reset();
  (*guard)->file_identity.reset();
}

}  // namespace quirlo
