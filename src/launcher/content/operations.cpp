// The content subsystem's bound operations.
#include "launcher/content/content.h"
#include "shell/bridge.h"

namespace corvane::content {

// Each operation captures `this`, so the service must outlive the table. The bonus operations
// ignore their JSON argument and return the payload converted through `to_json`; the others wrap
// argument-less calls with `operationOf`.
void ContentService::registerOperations(launcher::OperationTable& ops) {
  ops.add("RefreshLauncherContent",
          shell::operationOf<bool>([this] { return RefreshLauncherContent(); }));
  ops.add("GetCachedLauncherContentJSON",
          shell::operationOf<std::string>([this] { return GetCachedLauncherContentJSON(); }));
  ops.add("GetActiveBonuses",
          [this](const shell::Json&) { return shell::Json(GetActiveBonuses()); });
  ops.add("GetCachedBonuses",
          [this](const shell::Json&) { return shell::Json(GetCachedBonuses()); });
  ops.add("ShouldShowBonusPopup",
          shell::operationOf<bool>([this] { return ShouldShowBonusPopup(); }));
  ops.add("MarkBonusPopupSeen", shell::operationOf<void>([this] { MarkBonusPopupSeen(); }));
  ops.add("GetBonusSeenKey", shell::operationOf<std::string>([this] { return GetBonusSeenKey(); }));
}

}  // namespace corvane::content
