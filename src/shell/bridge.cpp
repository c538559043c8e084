/*
 * Connects the page to the bound object. readPageMessage checks an incoming JSON message and turns
 * it into a PageMessage. invoke runs the named operation and turns any exception into rejection
 * text. runWindowOperation maps window operation names onto Runtime methods. pageRuntimeScript
 * fills placeholders in the embedded runtime script with the object's name, its operation names
 * and the transport. Log lines go to stderr.
 */
#include "shell/bridge.h"

#include "core/text.h"

#include <cstdio>
#include <optional>
#include <string_view>

namespace corvane::shell {

// The text of page_runtime.js, embedded by the build.
extern const char* const kPageRuntimeJs;

namespace {

void replaceAll(std::string& s, std::string_view from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement that contains `from` is not
  // replaced again and the loop still ends.
  for (auto pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size())) {
    s.replace(pos, from.size(), to);
  }
}

}  // namespace

CallOutcome invoke(const BoundObject& object, const std::string& method, const Json& args) {
  const auto it = object.operations.find(method);
  if (it == object.operations.end()) {
    return {false, nullptr, "operação desconhecida: " + object.name + "." + method};
  }
  try {
    // Arguments that are not an array become an empty array, so every parameter of the operation
    // is read as missing.
    return {true, it->second(args.is_array() ? args : Json::array()), {}};
  } catch (const std::exception& e) {
    return {false, nullptr, e.what()};
  } catch (...) {
    return {false, nullptr, "erro desconhecido"};
  }
}

std::string pageRuntimeScript(const BoundObject& object, PageTransport transport) {
  Json names = Json::array();
  for (const auto& [name, op] : object.operations) names.push_back(name);
  std::string script = kPageRuntimeJs;
  // dump() escapes for JSON, which is valid JavaScript.
  replaceAll(script, "__OBJECT_NAME__", Json(object.name).dump());
  replaceAll(script, "__OPERATIONS__", names.dump());
  replaceAll(script, "__TRANSPORT__", transport == PageTransport::Http ? "'http'" : "'webview'");
  return script;
}

namespace {

// A member as text: empty when absent, none when it is there with another type
// (the message is then refused, never half-read).
std::optional<std::string> textMember(const Json& msg, const char* key) {
  const auto it = msg.find(key);
  // A null member counts the same as an absent one: an empty string, not a refusal.
  if (it == msg.end() || it->is_null()) return std::string();
  if (!it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::expected<PageMessage, std::string> readPageMessage(const Json& msg) {
  const std::unexpected invalid(std::string("mensagem inválida"));
  if (!msg.is_object()) return invalid;
  PageMessage out;
  // When args is absent or null, the default empty array stays.
  if (const auto it = msg.find("args"); it != msg.end() && !it->is_null()) {
    if (!it->is_array()) return invalid;
    out.args = *it;
  }
  const auto kind = textMember(msg, "kind");
  if (!kind) return invalid;
  std::optional<std::string> first, second;
  if (*kind == "call") {
    out.kind = PageMessage::Kind::Call;
    first = textMember(msg, "object");
    second = textMember(msg, "method");
    if (!first || !second) return invalid;
    out.object = std::move(*first);
    out.method = std::move(*second);
  } else if (*kind == "emit") {
    out.kind = PageMessage::Kind::Emit;
    first = textMember(msg, "name");
    if (!first) return invalid;
    out.name = std::move(*first);
  } else if (*kind == "window") {
    out.kind = PageMessage::Kind::Window;
    first = textMember(msg, "op");
    if (!first) return invalid;
    out.op = std::move(*first);
  } else if (*kind == "log") {
    out.kind = PageMessage::Kind::Log;
    // A log message is never refused. A wrongly typed level counts as a non-error line, and a
    // wrongly typed message is logged as "(mensagem inválida)".
    out.error = textMember(msg, "level").value_or("") == "error";
    out.message = textMember(msg, "message").value_or("(mensagem inválida)");
  } else if (*kind == "ready") {
    out.kind = PageMessage::Kind::Ready;
  } else {
    // An unknown kind gets its own text, apart from malformed messages.
    return std::unexpected(std::string("mensagem desconhecida"));
  }
  return out;
}

void Runtime::logInfo(std::string_view message) {
  std::fprintf(stderr, "[shell] %.*s\n", static_cast<int>(message.size()), message.data());
}

void Runtime::logError(std::string_view message) {
  std::fprintf(stderr, "[shell] ERRO %.*s\n", static_cast<int>(message.size()), message.data());
}

bool isWebAddress(std::string_view url) {
  const std::string lower = core::toLower(url.substr(0, 8));
  return lower.starts_with("http://") || lower.starts_with("https://");
}

Json runWindowOperation(Runtime& rt, const std::string& op, const Json& args) {
  auto intArg = [&](std::size_t i) {
    // A missing, non-array or non-number argument becomes 0.
    return args.is_array() && i < args.size() && args[i].is_number() ? args[i].get<int>() : 0;
  };
  if (op == "minimise") {
    rt.minimise();
  } else if (op == "unminimise") {
    rt.unminimise();
  } else if (op == "show") {
    rt.show();
  } else if (op == "hide") {
    rt.hide();
  } else if (op == "setPosition") {
    rt.setPosition(intArg(0), intArg(1));
  } else if (op == "setSize") {
    rt.setSize(intArg(0), intArg(1));
  } else if (op == "setMinSize") {
    rt.setMinSize(intArg(0), intArg(1));
  } else if (op == "setMaxSize") {
    rt.setMaxSize(intArg(0), intArg(1));
  } else if (op == "quit") {
    rt.quit();
  } else if (op == "openURL") {
    // When the first argument is not a string, openURL receives an empty string.
    rt.openURL(args.is_array() && !args.empty() && args[0].is_string() ? args[0].get<std::string>()
                                                                       : "");
  } else if (op == "position") {
    const auto [x, y] = rt.position();
    return Json{{"x", x}, {"y", y}};
  } else if (op == "size") {
    const auto [w, h] = rt.size();
    return Json{{"w", w}, {"h", h}};
  }
  // Every operation except position and size answers null, and so do unknown names.
  return nullptr;
}

}  // namespace corvane::shell
