#include "launcher/quickbar/quickbar_app.h"

#include <chrono>

#include "launcher/logs/logs.h"
#include "platform/process.h"
#include "shell/bridge.h"

namespace corvane::quickbar {

namespace {
constexpr int kBarHeight = 48;
constexpr int kWidestBar = 4096;
}  // namespace

std::string quickBarAssetPath(std::string_view path) {
  std::string_view p = path;
  if (p.starts_with('/')) p.remove_prefix(1);
  if (p.empty() || p == "index.html") return "/quickbar.html";
  return std::string(path);
}

void forceQuickBarWindowSize(shell::Runtime& ctx, int width, int height) {
  const auto [x, y] = ctx.position();
  ctx.setMaxSize(kWidestBar, kBarHeight);
  ctx.setMinSize(1, kBarHeight);
  const int w = width > 0 ? width : 1;
  const int h = height > 0 ? height : kBarHeight;
  ctx.setSize(w, h);
  ctx.setMinSize(w, kBarHeight);
  ctx.setMaxSize(w, kBarHeight);
  ctx.setPosition(x, y);
}

QuickBarApp::~QuickBarApp() { shutdown(); }

void QuickBarApp::startup(shell::Runtime& ctx) {
  ctx_.store(&ctx);
  logs::writeUILog(logs::kSourceQuickBar, "startup parentPID=" + std::to_string(parentPID_));
  // The page shows the bar when the launcher's state says so.
  ctx.hide();
  if (parentPID_ > 0) watcher_ = core::Task("quickbar-parent-watch", [this] { watchParent(); });
}

void QuickBarApp::shutdown() {
  life_.cancel();
  watcher_.join();
}

void QuickBarApp::watchParent() {
  while (life_.sleepFor(std::chrono::seconds(2))) {
    if (!platform::processRunning(parentPID_)) {
      if (auto* ctx = ctx_.load()) ctx->quit();
      return;
    }
  }
}

void QuickBarApp::ApplyLayoutPixels(int width, int height) {
  if (auto* ctx = ctx_.load()) forceQuickBarWindowSize(*ctx, width, height);
}

shell::BoundObject QuickBarApp::binding() {
  shell::BoundObject b{"QuickBarApp", {}};
  b.operations["ApplyLayoutPixels"] =
      shell::operationOf<void, int, int>([this](int w, int h) { ApplyLayoutPixels(w, h); });
  return b;
}

}  // namespace corvane::quickbar
