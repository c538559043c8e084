/*
 * Builds the launcher's configuration by layering sources into the process environment and then
 * reading it back once. `load` first takes the allowed keys of `launcher.env` that the environment
 * lacks and records every other key as ignored. It then lays the non-blank values of the
 * unscrambled embedded copy over everything and puts back a client key captured beforehand.
 * Finally `fromEnvironment` normalises the values. The client key must be captured after the local
 * file is applied and before the embedded copy overwrites it.
 */
#include "launcher/config/launcher_config.h"

#include <algorithm>
#include <optional>

#include "core/path_text.h"
#include "core/text.h"
#include "platform/env.h"
#include "platform/files.h"
#include "text/dotenv.h"

namespace corvane::config {
namespace {

// A missing variable and an empty one both give an empty string, so callers treat them alike.
std::string envValue(std::string_view key) {
  return platform::getEnv(std::string(key)).value_or(std::string());
}

std::string withoutTrailingSlashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

// Works byte by byte with key byte `i % 32`: byte 33 uses key byte 1. An empty scrambled copy
// gives an empty string.
std::string unscramble(const EmbeddedEnv& env) {
  std::string out(env.scrambled.size(), '\0');
  for (std::size_t i = 0; i < env.scrambled.size(); ++i) {
    out[i] = static_cast<char>(env.scrambled[i] ^ env.key[i % 32]);
  }
  return out;
}

LauncherConfig LauncherConfig::fromEnvironment() {
  LauncherConfig c;
  c.panelBaseURL_ = withoutTrailingSlashes(core::trim(envValue(kPanelURLKey)));
  c.clientKey_ = core::trim(envValue(kClientKeyKey));
  c.updateServerURL_ = withoutTrailingSlashes(core::trim(envValue(kUpdateServerURLKey)));
  if (!c.updateServerURL_.empty()) c.updateServerURL_.push_back('/');
  c.tlsPin_ = core::trim(envValue(kTLSPinKey));
  c.updatePublicKeys_ = core::trim(envValue(kUpdatePublicKeyKey));
  return c;
}

LauncherConfig load(const std::filesystem::path& workingFolder, const EmbeddedEnv& embedded) {
  // 1. The local file fills what the inherited environment lacks.
  const auto localText = platform::readFile(workingFolder / core::pathFromUtf8(kLocalEnvFile));
  // True when the file was read, or when reading failed for any reason other than not-found. An
  // existing but unreadable file still counts as present for step 2.
  const bool localExists = localText || !core::is(localText.error(), platform::FileNotFound);
  std::vector<std::string> ignored;
  if (localText) {
    if (auto entries = text::parseDotEnv(*localText)) {
      for (const auto& e : *entries) {
        if (std::ranges::find(kLocalEnvKeys, e.key) == std::end(kLocalEnvKeys)) {
          // Foreign keys are recorded once each, in first-seen order, and never reach the
          // environment.
          if (std::ranges::find(ignored, e.key) == ignored.end()) ignored.push_back(e.key);
          continue;
        }
        // Only set when the variable is absent, so the inherited environment wins over the file.
        if (!platform::getEnv(e.key)) platform::setEnv(e.key, e.value);
      }
    }
  }

  // 2. With a local file present, its client key (or the inherited one) is kept.
  std::string localClientKey;
  // Read after step 1, so this is the inherited value or else the file's, captured before step 3
  // can replace it.
  if (localExists) localClientKey = core::trim(envValue(kClientKeyKey));

  // 3. The embedded copy's non-blank values replace both.
  if (auto entries = text::parseDotEnv(unscramble(embedded))) {
    for (const auto& e : *entries) {
      // Blank embedded values are skipped, so an empty entry in the compiled copy never erases a
      // configured value.
      if (!core::trimView(e.value).empty()) platform::setEnv(e.key, e.value);
    }
  }

  // 4. ... except the client key of a local deployment.
  if (!localClientKey.empty()) platform::setEnv(std::string(kClientKeyKey), localClientKey);

  LauncherConfig c = LauncherConfig::fromEnvironment();
  // Attached afterwards because `fromEnvironment` only reads the environment.
  c.ignoredLocalKeys_ = std::move(ignored);
  return c;
}

}  // namespace corvane::config
