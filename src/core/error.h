#pragma once
// Error values: a message, an optional cause, and an optional sentinel identity.
//
// Errors are plain values returned beside results (`Result<T>`); nothing below the
// UI edge throws them. A wrapping error reads "context: cause" and keeps the cause,
// so `is(err, Cancelled)` still recognises a cancellation three layers up.

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace corvane::core {

// Identity of a sentinel error. Declare each sentinel once as an
// `inline constexpr ErrorKind`; its address is the identity, its text the default
// message of an error made from it. A kind may narrow a broader one: an error of
// the narrower kind is one of the broader kind too (a time-out is a failure to
// talk to the server at all), and `is` and `find` answer for both.
struct ErrorKind {
  std::string_view text;
  const ErrorKind* broader = nullptr;
};

// A context was cancelled by its owner (or a parent).
inline constexpr ErrorKind Cancelled{"operação cancelada"};
// A context's deadline passed.
inline constexpr ErrorKind DeadlineExceeded{"prazo esgotado"};

class Error {
 public:
  // A plain error with its own message.
  explicit Error(std::string message);
  // A sentinel error with the kind's default text.
  explicit Error(const ErrorKind& kind);
  // A sentinel error with a text of its own.
  Error(std::string message, const ErrorKind& kind);
  // A sentinel error that also carries a number the caller decides on (an HTTP
  // status, a system error code).
  Error(std::string message, const ErrorKind& kind, long code);
  // An error whose full text is `message`, keeping `cause` for `is`.
  Error(std::string message, Error cause);
  // A sentinel error whose full text is `message` that also keeps `cause`.
  Error(std::string message, const ErrorKind& kind, Error cause);

  const std::string& message() const noexcept { return message_; }
  const Error* cause() const noexcept { return cause_.get(); }
  const ErrorKind* kind() const noexcept { return kind_; }
  long code() const noexcept { return code_; }

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
  const ErrorKind* kind_ = nullptr;
  long code_ = 0;
};

// "context: cause", keeping the cause.
Error wrap(std::string_view context, Error cause);
// "kind's text: cause", of that kind, keeping the cause.
Error wrap(const ErrorKind& kind, Error cause);

// True when `err` or any error in its cause chain has the given identity (or a
// narrower one).
bool is(const Error& err, const ErrorKind& kind) noexcept;
// The first error of the chain with that identity (or a narrower one), or null.
const Error* find(const Error& err, const ErrorKind& kind) noexcept;

template <class T>
using Result = std::expected<T, Error>;
using Status = Result<void>;

// Shorthands for returning failures: `return fail("texto");`
inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}
inline std::unexpected<Error> fail(Error err) { return std::unexpected<Error>(std::move(err)); }

}  // namespace corvane::core
