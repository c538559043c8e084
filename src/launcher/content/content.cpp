/*
 * Maps the panel's content and bonus records to and from JSON, rewrites image addresses onto the
 * panel's base, and runs ContentService. For content, `fetchLauncherContentCache` fetches the
 * body, rewrites it with `rewriteLauncherContentAssets` and stores the text for
 * `GetCachedLauncherContentJSON`. For bonuses, `fetchBonusesWithContext` decodes and caches a
 * payload that the other bonus methods read first, fetching only when the cache is empty. Both
 * caches share `mu_`. The pop-up decision compares `bonusKey` of the cached payload with the key
 * the local store last saved.
 */
#include "launcher/content/content.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "core/text.h"
#include "launcher/panel/endpoints.h"
#include "launcher/panel/json_fields.h"

namespace corvane::content {
using nlohmann::json;
using panel::flagOf;
using panel::listOf;
using panel::numberOf;
using panel::textOf;
using namespace std::chrono_literals;

namespace {

std::string withoutTrailingSlashes(std::string_view s) {
  std::string out = core::trim(s);
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

// Only lowercase http and https prefixes count; anything else is handled as a relative path.
bool isAbsolute(std::string_view s) {
  return s.starts_with("http://") || s.starts_with("https://");
}

// Walks code points with `decodeRune`, failing on the first invalid one. An empty string passes.
bool isUTF8(std::string_view s) {
  for (std::size_t pos = 0; pos < s.size();) {
    const core::Rune r = core::decodeRune(s, pos);
    if (!r.valid) return false;
    pos += r.size;
  }
  return true;
}

}  // namespace

// Optional fields are omitted at their defaults; title, date, img and desc are always written,
// even when empty.
void to_json(json& j, const LauncherSlideItem& i) {
  j = json::object();
  if (i.id != 0) j["id"] = i.id;
  j["title"] = i.title;
  j["date"] = i.date;
  if (!i.publishedAt.empty()) j["publishedAt"] = i.publishedAt;
  j["img"] = i.img;
  j["desc"] = i.desc;
  if (!i.link.empty()) j["link"] = i.link;
  if (!i.slug.empty()) j["slug"] = i.slug;
  if (i.hasContent) j["hasContent"] = true;
  if (!i.kind.empty()) j["kind"] = i.kind;
}

void from_json(const json& j, LauncherSlideItem& i) {
  i.id = numberOf(j, "id");
  i.title = textOf(j, "title");
  i.date = textOf(j, "date");
  i.publishedAt = textOf(j, "publishedAt");
  i.img = textOf(j, "img");
  i.desc = textOf(j, "desc");
  i.link = textOf(j, "link");
  i.slug = textOf(j, "slug");
  i.hasContent = flagOf(j, "hasContent");
  i.kind = textOf(j, "kind");
}

void to_json(json& j, const LauncherContent& c) {
  // The three main lists are always present, even when empty; spotlight appears only when it has
  // items.
  j = json{{"news", c.news}, {"updates", c.updates}, {"guides", c.guides}};
  if (!c.spotlight.empty()) j["spotlight"] = c.spotlight;
}

void from_json(const json& j, LauncherContent& c) {
  c.news = listOf<LauncherSlideItem>(j, "news");
  c.updates = listOf<LauncherSlideItem>(j, "updates");
  c.guides = listOf<LauncherSlideItem>(j, "guides");
  c.spotlight = listOf<LauncherSlideItem>(j, "spotlight");
}

void to_json(json& j, const BonusItem& i) {
  // Uses the same snake_case keys as `from_json`, so a payload round-trips.
  j = json{{"id", i.id},           {"title", i.title},
           {"percent", i.percent}, {"percent_label", i.percentLabel},
           {"ends_at", i.endsAt},  {"days_remaining", i.daysRemaining}};
}

void from_json(const json& j, BonusItem& i) {
  i.id = numberOf(j, "id");
  i.title = textOf(j, "title");
  i.percent = numberOf(j, "percent");
  i.percentLabel = textOf(j, "percent_label");
  i.endsAt = textOf(j, "ends_at");
  i.daysRemaining = numberOf(j, "days_remaining");
}

void to_json(json& j, const LauncherBonusPayload& p) {
  j = json{{"active", p.active},
           {"total_percent", p.totalPercent},
           {"total_label", p.totalLabel},
           {"items", p.items}};
}

void from_json(const json& j, LauncherBonusPayload& p) {
  p.active = flagOf(j, "active");
  p.totalPercent = numberOf(j, "total_percent");
  p.totalLabel = textOf(j, "total_label");
  p.items = listOf<BonusItem>(j, "items");
}

std::string ResolvePanelAssetURL(std::string_view asset, std::string_view base) {
  std::string a = core::trim(asset);
  if (a.empty()) return {};
  const std::string b = withoutTrailingSlashes(base);
  if (b.empty()) {
    if (isAbsolute(a)) return a;
    return a.starts_with('/') ? a : "/" + a;
  }
  if (isAbsolute(a)) {
    // scheme://host[:port]/path?query#fragment: keep the path and query.
    const auto hostStart = a.find("://") + 3;
    const auto pathStart = a.find_first_of("/?#", hostStart);
    const bool hostOK = pathStart != hostStart;
    std::string rest = pathStart == std::string::npos ? std::string() : a.substr(pathStart);
    if (const auto hash = rest.find('#'); hash != std::string::npos) rest.resize(hash);
    const std::string path = rest.substr(0, rest.find('?'));
    if (hostOK && !path.empty()) a = rest;
  }
  if (!a.starts_with('/')) a = "/" + a;
  return b + a;
}

LauncherContent LauncherContent::WithAssetBase(std::string_view base) const {
  if (core::trimView(base).empty()) return *this;
  LauncherContent out = *this;
  for (auto* list : {&out.news, &out.updates, &out.guides, &out.spotlight}) {
    for (auto& item : *list) item.img = ResolvePanelAssetURL(item.img, base);
  }
  return out;
}

std::string rewriteLauncherContentAssets(std::string_view body, std::string_view base) {
  const std::string b = withoutTrailingSlashes(base);
  // An empty base or body, like an undecodable body below, returns the input unchanged.
  if (b.empty() || body.empty()) return std::string(body);
  const auto content = panel::decodeRecord<LauncherContent>(body);
  if (!content) return std::string(body);
  const LauncherContent rehomed = content->WithAssetBase(b);
  // JSON text is UTF-8 (the panel's texts came in as such): a panel address of
  // other bytes cannot re-home the images, and the body stays as it came.
  for (const auto* list : {&rehomed.news, &rehomed.updates, &rehomed.guides, &rehomed.spotlight}) {
    for (const auto& item : *list) {
      if (!isUTF8(item.img)) return std::string(body);
    }
  }
  // The output is re-serialised by `to_json`, so key order and omitted fields follow it rather
  // than the panel's text.
  return json(rehomed).dump();
}

// Example: ids {7,3}, total 15, label "15%", endsAt " a " and "b" gives "3,7|15|15%|b". The latest
// end is the lexicographic maximum of the trimmed values; with no items the key is
// "|total|label|".
std::string bonusKey(const LauncherBonusPayload& p) {
  std::vector<std::int64_t> ids;
  std::string latest;
  for (const auto& i : p.items) {
    ids.push_back(i.id);
    latest = std::max(latest, core::trim(i.endsAt));
  }
  std::sort(ids.begin(), ids.end());
  std::string key;
  for (std::size_t i = 0; i < ids.size(); ++i) key += (i ? "," : "") + std::to_string(ids[i]);
  return fmt::format("{}|{}|{}|{}", key, p.totalPercent, core::trim(p.totalLabel), latest);
}

json bonusPayloadForJS(const LauncherBonusPayload& p) { return json(p); }

ContentService::ContentService(panel::PanelConnection& panel, store::LocalStore& store,
                               std::function<std::string()> currentLang,
                               std::function<void(std::string_view)> preloadLog, core::Context life)
    : panel_(panel),
      store_(store),
      currentLang_(std::move(currentLang)),
      preloadLog_(std::move(preloadLog)),
      life_(std::move(life)) {}

void ContentService::log(std::string_view line) const {
  if (preloadLog_) preloadLog_(line);
}

core::Status ContentService::fetchLauncherContentCache(const core::Context& ctx) {
  // The language is appended as returned, even when empty, unlike the bonus request.
  const std::string path = std::string(panel::kContentEndpoint.path) + "?lang=" + currentLang_();
  auto req = panel_.newPanelRequest(panel::kContentEndpoint.method, path);
  if (!req) return std::unexpected(req.error());
  auto res = panel_.doPanelRequest(ctx, *req, panel::kContentEndpoint);
  if (!res) return std::unexpected(res.error());
  // A cut answer is not news: the cache keeps what it had.
  if (auto whole = panel::wholeAnswer(*res); !whole) return whole;
  // Rewriting happens before locking, so `mu_` is held only for the swap.
  std::string rewritten = rewriteLauncherContentAssets(res->body, panel_.config().panelBaseURL());
  std::lock_guard lock(mu_);
  cachedContent_ = std::move(rewritten);
  return {};
}

bool ContentService::RefreshLauncherContent() {
  // A 6-second limit derived from `life_`. A failure is logged, and the old cache stays.
  auto st = fetchLauncherContentCache(life_.withTimeout(6s));
  if (!st) log("content refresh: " + st.error().message());
  return st.has_value();
}

std::string ContentService::GetCachedLauncherContentJSON() const {
  std::lock_guard lock(mu_);
  return cachedContent_;
}

// Every failure is logged and yields an empty payload. The cache is replaced only by a decoded 200
// answer, so a failed fetch keeps the previous bonuses.
LauncherBonusPayload ContentService::fetchBonusesWithContext(const core::Context& ctx) {
  std::string path(panel::kBonusesEndpoint.path);
  // The language is trimmed and the query is omitted when it is blank.
  if (const std::string lang = core::trim(currentLang_()); !lang.empty()) path += "?lang=" + lang;
  auto req = panel_.newPanelRequest(panel::kBonusesEndpoint.method, path);
  if (!req) {
    log("bonuses request: " + req.error().message());
    return {};
  }
  auto res = panel_.doPanelRequest(ctx, *req, panel::kBonusesEndpoint);
  if (!res) {
    log("bonuses fetch: " + res.error().message());
    return {};
  }
  if (res->status != 200) {
    log(fmt::format("bonuses HTTP {}: {}", res->status, core::trimView(res->body)));
    return {};
  }
  auto decoded = panel::decodeAnswerRecord<LauncherBonusPayload>(*res);
  if (!decoded) {
    log("bonuses JSON: " + decoded.error().message());
    return {};
  }
  const LauncherBonusPayload payload = std::move(*decoded);
  {
    std::lock_guard lock(mu_);
    cachedBonuses_ = payload;
  }
  log(fmt::format("bonuses active={} items={} total={}", payload.active, payload.items.size(),
                  payload.totalLabel));
  return payload;
}

LauncherBonusPayload ContentService::GetCachedBonuses() const {
  std::lock_guard lock(mu_);
  return cachedBonuses_;
}

LauncherBonusPayload ContentService::GetActiveBonuses() {
  // An inactive payload with no items counts as empty and triggers a fetch limited only by
  // `life_`.
  if (auto cached = GetCachedBonuses(); !cached.empty()) return cached;
  return fetchBonusesWithContext(life_);
}

bool ContentService::ShouldShowBonusPopup() {
  LauncherBonusPayload p = GetCachedBonuses();
  // If the 6-second fetch still yields nothing, no pop-up is shown.
  if (p.empty()) p = fetchBonusesWithContext(life_.withTimeout(6s));
  if (p.empty()) return false;
  store_.loadWithLegacy();
  // Any change in ids, total, label or latest end produces a new key, so the pop-up shows again.
  return bonusKey(p) != store_.data().bonusSeenKey;
}

void ContentService::MarkBonusPopupSeen() {
  // Marks only what is cached; it never fetches, and with nothing cached it stores nothing. The
  // store's result is discarded.
  const LauncherBonusPayload p = GetCachedBonuses();
  if (p.empty()) return;
  (void)store_.setBonusSeenKey(bonusKey(p));
}

std::string ContentService::GetBonusSeenKey() {
  store_.loadWithLegacy();
  return store_.data().bonusSeenKey;
}

}  // namespace corvane::content
