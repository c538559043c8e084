// A small program on the window shell, for the shell's own real-window tests:
// it binds an object "App" with a few test operations and serves host_page/.
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>

#include "shell/bridge.h"
#include "shell/gtk/gtk_shell.h"

using corvane::shell::Json;
namespace shell = corvane::shell;

int main(int argc, char** argv) {
  shell::Runtime* runtime = nullptr;
  const shell::AssetTable assets(shell::embeddedFrontend());

  shell::AppOptions o;
  o.window.title = "Shell Host";
  o.window.width = 640;
  o.window.height = 400;
  o.window.background = {27, 38, 54, 255};
  o.assets = &assets;
  o.automation = argc > 1 && std::string(argv[1]) == "--automation";
  o.onStartup = [&](shell::Runtime& ctx) {
    runtime = &ctx;
    // Sent before the page exists: the page must still receive it.
    ctx.emit("early", Json::array({"before the page loaded"}));
    // The page's "ping" comes back as "pong" from a worker thread.
    ctx.on("ping", [&](const Json& args) { runtime->emit("pong", args); });
  };

  o.bound.name = "App";
  o.bound.operations["Echo"] = [](const Json& args) { return args.empty() ? Json() : args[0]; };
  o.bound.operations["Add"] = shell::operationOf<int, int, int>([](int a, int b) { return a + b; });
  o.bound.operations["Fail"] = [](const Json&) -> Json {
    throw std::runtime_error("falha de teste");
  };
  // The event loop runs on this thread: calls must never.
  const auto uiThread = std::this_thread::get_id();
  o.bound.operations["RunsOnUIThread"] = [uiThread](const Json&) {
    return Json(std::this_thread::get_id() == uiThread);
  };
  // Emits `name` with `payload` from a thread of its own after `delayMs`.
  o.bound.operations["EmitFromWorker"] = shell::operationOf<void, std::string, Json, int>(
      [&](std::string name, Json payload, int delayMs) {
        std::thread([&, name, payload, delayMs] {
          std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
          runtime->emit(name, Json::array({payload}));
        }).detach();
      });

  auto st = shell::gtk::run(o, {});
  if (!st) {
    std::fprintf(stderr, "%s\n", st.error().message().c_str());
    return 1;
  }
  return 0;
}
