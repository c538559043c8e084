#pragma once
// The home screen's news, updates, guides and highlights from the panel, with
// image addresses re-homed onto the panel, and the donation-bonus campaigns with
// the rule for showing their pop-up again.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/context.h"
#include "launcher/panel/panel_request.h"
#include "launcher/store/local_store.h"
#include "launcher/subsystem/subsystem.h"

namespace corvane::content {

struct LauncherSlideItem {
  std::int64_t id = 0;  // left out when zero
  std::string title;
  std::string date;
  std::string publishedAt;  // left out when empty
  std::string img;
  std::string desc;
  std::string link;         // left out when empty
  std::string slug;         // left out when empty
  bool hasContent = false;  // left out when false
  std::string kind;         // left out when empty
};

struct LauncherContent {
  std::vector<LauncherSlideItem> news;
  std::vector<LauncherSlideItem> updates;
  std::vector<LauncherSlideItem> guides;
  std::vector<LauncherSlideItem> spotlight;  // left out when empty

  // Every item's image resolved against `base`; a blank base changes nothing.
  LauncherContent WithAssetBase(std::string_view base) const;
};

struct BonusItem {
  std::int64_t id = 0;
  std::string title;
  std::int64_t percent = 0;
  std::string percentLabel;
  std::string endsAt;
  std::int64_t daysRemaining = 0;
};

struct LauncherBonusPayload {
  bool active = false;
  std::int64_t totalPercent = 0;
  std::string totalLabel;
  std::vector<BonusItem> items;

  bool empty() const { return !active && items.empty(); }
};

void to_json(nlohmann::json& j, const LauncherSlideItem& i);
void from_json(const nlohmann::json& j, LauncherSlideItem& i);
void to_json(nlohmann::json& j, const LauncherContent& c);
void from_json(const nlohmann::json& j, LauncherContent& c);
void to_json(nlohmann::json& j, const BonusItem& i);
void from_json(const nlohmann::json& j, BonusItem& i);
void to_json(nlohmann::json& j, const LauncherBonusPayload& p);
void from_json(const nlohmann::json& j, LauncherBonusPayload& p);

// An asset address under the panel: absolute addresses keep only their path and
// query; relative ones get a leading "/".
std::string ResolvePanelAssetURL(std::string_view asset, std::string_view base);
// The content body with its images re-homed; the body unchanged when the base is
// blank or the body is not content.
std::string rewriteLauncherContentAssets(std::string_view body, std::string_view base);

// The identity of a campaign state: sorted ids, total, label, latest end.
std::string bonusKey(const LauncherBonusPayload& p);
// The payload's JSON form as a plain object.
nlohmann::json bonusPayloadForJS(const LauncherBonusPayload& p);

// The content subsystem: news and bonus campaigns. Every request derives from
// `life`, the launcher's life.
class ContentService final : public launcher::Subsystem {
 public:
  ContentService(panel::PanelConnection& panel, store::LocalStore& store,
                 std::function<std::string()> currentLang,
                 std::function<void(std::string_view)> preloadLog,
                 core::Context life = core::Context::background());

  std::string_view name() const override { return "content"; }
  void registerOperations(launcher::OperationTable& ops) override;

  core::Status fetchLauncherContentCache(const core::Context& ctx);
  bool RefreshLauncherContent();
  std::string GetCachedLauncherContentJSON() const;

  LauncherBonusPayload fetchBonusesWithContext(const core::Context& ctx);
  LauncherBonusPayload GetActiveBonuses();
  LauncherBonusPayload GetCachedBonuses() const;
  bool ShouldShowBonusPopup();
  void MarkBonusPopupSeen();
  std::string GetBonusSeenKey();

 private:
  void log(std::string_view line) const;

  panel::PanelConnection& panel_;
  store::LocalStore& store_;
  std::function<std::string()> currentLang_;
  std::function<void(std::string_view)> preloadLog_;
  core::Context life_;
  mutable std::mutex mu_;
  std::string cachedContent_;           // guarded by mu_
  LauncherBonusPayload cachedBonuses_;  // guarded by mu_
};

}  // namespace corvane::content
