#include "shell/bridge.h"

#include <string_view>

namespace corvane::shell {

// The text of page_runtime.js, embedded by the build.
extern const char* const kPageRuntimeJs;

namespace {

void replaceAll(std::string& s, std::string_view from, const std::string& to) {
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
    return {true, it->second(args.is_array() ? args : Json::array()), {}};
  } catch (const std::exception& e) {
    return {false, nullptr, e.what()};
  } catch (...) {
    return {false, nullptr, "erro desconhecido"};
  }
}

std::string pageRuntimeScript(const BoundObject& object) {
  Json names = Json::array();
  for (const auto& [name, op] : object.operations) names.push_back(name);
  std::string script = kPageRuntimeJs;
  // dump() escapes for JSON, which is valid JavaScript.
  replaceAll(script, "__OBJECT_NAME__", Json(object.name).dump());
  replaceAll(script, "__OPERATIONS__", names.dump());
  return script;
}

}  // namespace corvane::shell
