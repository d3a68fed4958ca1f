// Result<T>: a value or the error text the user will read. Used by every
// module for anything that can fail; errors never travel as exceptions.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace core {

// The error half of a Result: one user-facing text.
struct Error {
  std::string text;
};

inline Error err(std::string text) { return Error{std::move(text)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error e) : v_(std::in_place_index<1>, std::move(e)) {}
  template <class U>
  requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, T> &&
           !std::is_same_v<std::decay_t<U>, Error> && !std::is_same_v<std::decay_t<U>, Result>)
      Result(U&& value)
      : v_(std::in_place_index<0>, T(std::forward<U>(value))) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const std::string& error() const { return std::get<1>(v_).text; }
  Error take_error() && { return std::get<1>(std::move(v_)); }

  T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error e) : error_(std::move(e.text)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return error_; }
  Error take_error() && { return Error{std::move(error_)}; }

 private:
  std::string error_;
  bool failed_ = false;
};

using Status = Result<void>;

}  // namespace core

// Evaluates `expr` (a Result); on error returns its Error from the enclosing
// function, otherwise binds the value to `lhs`.
#define QK_CONCAT_INNER(a, b) a##b
#define QK_CONCAT(a, b) QK_CONCAT_INNER(a, b)
#define QK_ASSIGN_OR_RETURN_IMPL(tmp, lhs, expr)     \
  auto tmp = (expr);                                 \
  if (!tmp.ok()) return std::move(tmp).take_error(); \
  lhs = std::move(tmp).value()
#define QK_ASSIGN_OR_RETURN(lhs, expr) \
  QK_ASSIGN_OR_RETURN_IMPL(QK_CONCAT(qk_result_, __LINE__), lhs, expr)
#define QK_RETURN_IF_ERROR(expr)                                     \
  do {                                                               \
    auto qk_status_ = (expr);                                        \
    if (!qk_status_.ok()) return std::move(qk_status_).take_error(); \
  } while (false)
// The same for coroutines.
#define QK_CO_ASSIGN_OR_RETURN_IMPL(tmp, lhs, expr)     \
  auto tmp = (expr);                                    \
  if (!tmp.ok()) co_return std::move(tmp).take_error(); \
  lhs = std::move(tmp).value()
#define QK_CO_ASSIGN_OR_RETURN(lhs, expr) \
  QK_CO_ASSIGN_OR_RETURN_IMPL(QK_CONCAT(qk_result_, __LINE__), lhs, expr)
