/*
 * Turns an AppError into its display text by choosing a prefix from the kind and appending the
 * message.
 */
#include "util/error.h"

namespace quirlo {

std::string AppError::text() const {
  switch (kind_) {
    case ErrorKind::Sqlite:
      return "SQLite error: " + message_;
    case ErrorKind::Json:
      return "JSON serialization error: " + message_;
    case ErrorKind::Io:
      return "IO error: " + message_;
    case ErrorKind::Zip:
      return "Zip archive error: " + message_;
    case ErrorKind::Base64:
      return "Base64 decode error: " + message_;
    case ErrorKind::NotFound:
      return "Not found: " + message_;
    case ErrorKind::Validation:
      return "Validation error: " + message_;
    // The message is dropped here; lock_poisoned() leaves it empty.
    case ErrorKind::LockPoisoned:
      return "Lock poisoned";
    case ErrorKind::Conflict:
      return "Conflict: " + message_;
    case ErrorKind::Plain:
      return message_;
  }
  // Reached only if kind_ holds a value outside the enumerators.
  return message_;
}

}  // namespace quirlo
