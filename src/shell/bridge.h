#pragma once
// What both backends share about page calls: running one call of the bound
// object, adapting typed C++ functions to operations, and the script that gives
// the page its API.

#include <expected>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "shell/shell.h"

namespace corvane::shell {

// The answer to one call: a result, or the text that rejects the page's Promise.
struct CallOutcome {
  bool ok = false;
  Json result;
  std::string error;
};

// Runs `method` of `object` with a JSON array of arguments. Never throws.
CallOutcome invoke(const BoundObject& object, const std::string& method, const Json& args);

// How the page's runtime reaches the shell: the web view's message handler, or
// the page server of a browser window (calls posted over HTTP, answers and
// events on one stream of server-sent events).
enum class PageTransport { WebView, Http };

// The script that runs before any page script: window.runtime and
// window.backend.<object name> with the object's operations.
std::string pageRuntimeScript(const BoundObject& object,
                              PageTransport transport = PageTransport::WebView);

// One message of the page's runtime, each member read only as the type it must
// have:
//   {kind:"call", object, method, args}   a call of the bound object
//   {kind:"emit", name, args}             an event from the page
//   {kind:"window", op, args}             a window operation
//   {kind:"log", level, message}          a line for the log
//   {kind:"ready"}                        the page listens: held events may come
struct PageMessage {
  enum class Kind { Call, Emit, Window, Log, Ready };
  Kind kind = Kind::Ready;
  std::string object, method;  // call
  std::string name;            // emit
  std::string op;              // window
  bool error = false;          // log: an error line
  std::string message;         // log
  Json args = Json::array();
};

// Reads a page message; the text that refuses it otherwise ("mensagem
// inválida", "mensagem desconhecida").
std::expected<PageMessage, std::string> readPageMessage(const Json& msg);

// Runs one of the page's window operations on `runtime`; its answer (position
// and size give {x,y} and {w,h}), null for the others. "drag" and names it
// does not know do nothing: a shell with its own frame handles the drag itself.
Json runWindowOperation(Runtime& runtime, const std::string& op, const Json& args);

// An http or https address (any case): the only kind a shell opens in the
// player's browser.
bool isWebAddress(std::string_view url);

namespace detail {
// Text parameters taken as std::string_view receive a std::string that lives for
// the whole call.
template <class T>
using ArgValue = std::conditional_t<std::is_same_v<std::decay_t<T>, std::string_view>, std::string,
                                    std::decay_t<T>>;

template <class T>
ArgValue<T> argAt(const Json& args, std::size_t i) {
  using V = ArgValue<T>;
  if (!args.is_array() || i >= args.size() || args[i].is_null()) return V{};  // missing: zero value
  try {
    return args[i].get<V>();
  } catch (const Json::exception&) {
    throw std::invalid_argument("argumento " + std::to_string(i + 1) + " inválido");
  }
}
}  // namespace detail

// Adapts a callable with JSON-convertible parameters and result. Missing or null
// arguments become their type's zero value; a wrongly typed one rejects the call.
template <class R, class... A, class F>
Operation operationOf(F&& fn) {
  return [fn = std::forward<F>(fn)](const Json& args) -> Json {
    return [&]<std::size_t... I>(std::index_sequence<I...>)->Json {
      if constexpr (std::is_void_v<R>) {
        fn(detail::argAt<A>(args, I)...);
        return nullptr;
      } else {
        return Json(fn(detail::argAt<A>(args, I)...));
      }
    }
    (std::index_sequence_for<A...>{});
  };
}

// operationOf() for a plain function: operation(&logs::UILog).
template <class R, class... A>
Operation operation(R (*fn)(A...)) {
  return operationOf<R, A...>(fn);
}

}  // namespace corvane::shell
