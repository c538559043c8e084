/*
 * Loads the embedded per-language JSON files once into flat maps from dotted lower-case keys to
 * texts, and answers lookups from those maps. load parses each language's file inside call_once
 * and stores its flattened map under the unique lock; the lookups take the shared lock. A lookup
 * falls back from the asked language to kPrimaryLanguage. T falls back further to the key's last
 * segment in each of kFallbackGroups, and finally returns the key itself.
 */
#include "launcher/i18n/catalogue.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "core/text.h"

namespace corvane::i18n {
namespace {

using Json = nlohmann::json;

// Leaves that are not strings become their JSON text: 3 gives "3", true gives "true", and an array
// gives its dump, while null gives "".
std::string plainText(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return {};
  return v.dump();
}

void flatten(const Json& node, const std::string& prefix,
             std::unordered_map<std::string, std::string>& out) {
  for (const auto& [k, v] : node.items()) {
    // Each segment is lowered, so {"Launcher":{"Play":"x"}} yields "launcher.play", and keys that
    // differ only in case land on one entry.
    const std::string key = prefix.empty() ? core::toLower(k) : prefix + "." + core::toLower(k);
    if (v.is_object()) {
      flatten(v, key, out);
    } else {
      out[key] = plainText(v);
    }
  }
}

}  // namespace

char digitOf(std::string_view code) {
  for (const auto& l : kLanguages) {
    if (l.code == code) return l.digit;
  }
  // A code not in kLanguages gives '0'.
  return '0';
}

std::string_view codeOfDigit(std::string_view digit) {
  for (const auto& l : kLanguages) {
    // Only a one-character digit can match, so "12" or "" gives kPrimaryLanguage.
    if (digit.size() == 1 && digit[0] == l.digit) return l.code;
  }
  return kPrimaryLanguage;
}

void Catalogue::load(std::span<const core::EmbeddedFile> files,
                     const std::function<void(std::string_view)>& say) {
  // call_once turns every later load into a no-op, even one given other files.
  std::call_once(loaded_, [&] {
    for (const auto& lang : kLanguages) {
      const std::string name = std::string(lang.code) + ".json";
      const auto file = std::find_if(files.begin(), files.end(),
                                     [&](const core::EmbeddedFile& f) { return f.path == name; });
      if (file == files.end()) {
        say(fmt::format("Aviso: Falha ao carregar idioma {}: {}\n", lang.code,
                        "arquivo " + name + " não embutido"));
        continue;
      }
      Json doc;
      try {
        // A parse error is reported through say and that language is skipped, while the others
        // still load.
        doc = Json::parse(file->text());
      } catch (const Json::exception& e) {
        say(fmt::format("Erro JSON {}: {}\n", lang.code, e.what()));
        continue;
      }
      Texts flat;
      // A top level that is not an object stores an empty map for that language, so its lookups
      // fall back to the primary language.
      if (doc.is_object()) flatten(doc, "", flat);
      // The unique lock is taken only to store each language, so readers can run between
      // languages.
      std::unique_lock lock(mu_);
      texts_[std::string(lang.code)] = std::move(flat);
    }
  });
}

// Called with mu_ already held and with a lowered key; the asked language is tried first, then
// kPrimaryLanguage.
const std::string* Catalogue::find(std::string_view code, const std::string& key) const {
  if (auto lang = texts_.find(code); lang != texts_.end()) {
    if (auto it = lang->second.find(key); it != lang->second.end()) return &it->second;
  }
  if (code != kPrimaryLanguage) {
    if (auto lang = texts_.find(kPrimaryLanguage); lang != texts_.end()) {
      if (auto it = lang->second.find(key); it != lang->second.end()) return &it->second;
    }
  }
  return nullptr;
}

bool Catalogue::has(std::string_view code, std::string_view key) const {
  std::shared_lock lock(mu_);
  const auto lang = texts_.find(code);
  // The key is lowered but the code is not, and there is no primary fallback, so this reports only
  // the asked language.
  return lang != texts_.end() && lang->second.contains(core::toLower(key));
}

std::string Catalogue::T(std::string_view code, std::string_view key) const {
  const std::string k = core::toLower(key);
  std::shared_lock lock(mu_);
  if (const auto* text = find(code, k)) return *text;
  // Example: when "game.not_found" is in neither language, each group g is tried as "g.not_found",
  // skipping the key itself. With no match, the lowered key is returned as the text.
  const auto dot = k.rfind('.');
  // dot > 0 keeps a key like ".x" out of the group fallback, as it does any key without a dot.
  if (dot != std::string::npos && dot > 0) {
    const std::string last = k.substr(dot + 1);
    for (const auto group : kFallbackGroups) {
      const std::string alt = std::string(group) + "." + last;
      if (alt == k) continue;
      if (const auto* text = find(code, alt)) return *text;
    }
  }
  return k;
}

std::map<std::string, std::string> Catalogue::group(std::string_view code,
                                                    std::string_view group) const {
  const std::string prefix = core::toLower(group) + ".";
  std::map<std::string, std::string> out;
  std::shared_lock lock(mu_);
  auto take = [&](std::string_view from) {
    const auto lang = texts_.find(from);
    if (lang == texts_.end()) return;
    for (const auto& [k, v] : lang->second) {
      if (k.starts_with(prefix))
        out.emplace(k.substr(prefix.size()), v);  // emplace keeps a text already taken
    }
  };
  // An unknown code reads the primary language alone; otherwise the asked language comes first,
  // and the primary only fills the keys it lacks.
  take(texts_.contains(code) ? code : kPrimaryLanguage);
  if (code != kPrimaryLanguage) take(kPrimaryLanguage);
  return out;
}

}  // namespace corvane::i18n
