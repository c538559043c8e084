/*
 * Builds error values and answers questions about their chains. A cause is held through a shared
 * pointer, so copies of an error share one chain. find walks the cause chain and, at each error,
 * tests whether its kind is the wanted kind or narrows it through broader links; is only asks
 * whether find found one.
 */
#include "core/error.h"

namespace corvane::core {

Error::Error(std::string message) : message_(std::move(message)) {}

Error::Error(const ErrorKind& kind) : message_(kind.text), kind_(&kind) {}

Error::Error(std::string message, const ErrorKind& kind)
    : message_(std::move(message)), kind_(&kind) {}

Error::Error(std::string message, const ErrorKind& kind, long code)
    : message_(std::move(message)), kind_(&kind), code_(code) {}

Error::Error(std::string message, Error cause)
    : message_(std::move(message)), cause_(std::make_shared<const Error>(std::move(cause))) {}

Error::Error(std::string message, const ErrorKind& kind, Error cause)
    : message_(std::move(message)),
      cause_(std::make_shared<const Error>(std::move(cause))),
      kind_(&kind) {}

// Reserving the summed length lets the appends fill the text in one allocation: context "ler" and
// a cause reading "x" give "ler: x".
Error wrap(std::string_view context, Error cause) {
  std::string text;
  text.reserve(context.size() + 2 + cause.message().size());
  text.append(context).append(": ").append(cause.message());
  return Error(std::move(text), std::move(cause));
}

Error wrap(const ErrorKind& kind, Error cause) {
  std::string text;
  text.reserve(kind.text.size() + 2 + cause.message().size());
  text.append(kind.text).append(": ").append(cause.message());
  return Error(std::move(text), kind, std::move(cause));
}

namespace {
// Climbs from k through broader links, so a kind whose broader is B also answers for B; a null
// kind matches nothing.
bool narrows(const ErrorKind* k, const ErrorKind& kind) noexcept {
  for (; k != nullptr; k = k->broader) {
    if (k == &kind) return true;
  }
  return false;
}
}  // namespace

const Error* find(const Error& err, const ErrorKind& kind) noexcept {
  for (const Error* e = &err; e != nullptr; e = e->cause()) {
    if (narrows(e->kind(), kind)) return e;
  }
  return nullptr;
}

bool is(const Error& err, const ErrorKind& kind) noexcept { return find(err, kind) != nullptr; }

}  // namespace corvane::core
