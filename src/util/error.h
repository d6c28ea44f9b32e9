// The back end's one error type and the Result that carries it.
#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace quirlo {

// Each kind has a fixed prefix; the message after it is written where the failure happens.
// Plain is a text of its own (argument errors, a command's own message), shown without prefix.
enum class ErrorKind {
  Sqlite,
  Json,
  Io,
  Zip,
  Base64,
  NotFound,
  Validation,
  LockPoisoned,
  Conflict,
  Plain
};

class AppError {
 public:
  AppError(ErrorKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  static AppError sqlite(std::string m) { return {ErrorKind::Sqlite, std::move(m)}; }
  static AppError json(std::string m) { return {ErrorKind::Json, std::move(m)}; }
  static AppError io(std::string m) { return {ErrorKind::Io, std::move(m)}; }
  static AppError not_found(std::string m) { return {ErrorKind::NotFound, std::move(m)}; }
  static AppError validation(std::string m) { return {ErrorKind::Validation, std::move(m)}; }
  static AppError lock_poisoned() { return {ErrorKind::LockPoisoned, {}}; }
  static AppError conflict(std::string m) { return {ErrorKind::Conflict, std::move(m)}; }
  static AppError plain(std::string m) { return {ErrorKind::Plain, std::move(m)}; }

  ErrorKind kind() const { return kind_; }
  const std::string& message() const { return message_; }
  // The text the page sees: the kind's prefix followed by the message.
  std::string text() const;

 private:
  ErrorKind kind_;
  std::string message_;
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value)
      : data_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(AppError error) : data_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(data_); }
  const T& value() const& { return std::get<0>(data_); }
  T&& value() && { return std::get<0>(std::move(data_)); }
  const AppError& error() const& { return std::get<1>(data_); }
  AppError&& error() && { return std::get<1>(std::move(data_)); }

  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

 private:
  std::variant<T, AppError> data_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(AppError error) : error_(std::move(error)), failed_(true) {}  // NOLINT

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const AppError& error() const& { return error_; }
  AppError&& error() && { return std::move(error_); }

 private:
  AppError error_{ErrorKind::Io, {}};
  bool failed_ = false;
};

using Status = Result<void>;

}  // namespace quirlo

// Early return of the error of a Result; TRY evaluates to the value.
#define QUIRLO_CONCAT_INNER(a, b) a##b
#define QUIRLO_CONCAT(a, b) QUIRLO_CONCAT_INNER(a, b)
#define TRY(expr)                                                     \
  ({                                                                  \
    auto&& QUIRLO_CONCAT(try_result_, __LINE__) = (expr);             \
    if (!QUIRLO_CONCAT(try_result_, __LINE__).ok())                   \
      return std::move(QUIRLO_CONCAT(try_result_, __LINE__)).error(); \
    std::move(QUIRLO_CONCAT(try_result_, __LINE__)).value();          \
  })
#define TRY_STATUS(expr)                                                        \
  do {                                                                          \
    auto&& quirlo_try_status_ = (expr);                                         \
    if (!quirlo_try_status_.ok()) return std::move(quirlo_try_status_).error(); \
  } while (false)
