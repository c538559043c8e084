/*
 * Generates a deterministic synthetic game-client tree for a given version number, plus a host
 * server list. `plan` lists every file with its path, share of the total size, revision and kind,
 * then turns shares into byte sizes. File bytes come only from the path and revision through a
 * seeded generator, so a file whose revision and size stay the same gets identical bytes in every
 * version. `writeClient` empties the folder and writes each planned file; `writeHostServerList`
 * writes the list as plain text or inside a one-entry zip.
 */
#include "synth_client.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <string_view>
#include <system_error>
#include <vector>

#include "archive/zip_reader.h"
#include "core/path_text.h"
#include "platform/files.h"
#include "text/gbk.h"

namespace corvane::synthclient {
namespace {

namespace fs = std::filesystem;

// One SplitMix64 step: it advances `state` by a fixed increment and mixes the result, so the same
// starting state always yields the same sequence.
std::uint64_t splitmix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// Turns a path into a 64-bit seed, so each file gets its own content stream and that stream is the
// same on every run.
std::uint64_t hashOf(std::string_view s) {
  std::uint64_t h = 1469598103934665603ULL;  // FNV-1a
  for (const char c : s) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ULL;
  }
  return h;
}

enum class Kind { Binary, Text };

constexpr std::string_view kExecutable = "x64/ElementClient_64.exe";

// Built by position in `plan` as {path, weight, revision, kind}, so the field order matters;
// `size` is filled in only at the end of `plan`.
struct Entry {
  std::string path;
  double weight = 1;  // share of the total size
  int revision = 0;   // changes with the content
  Kind kind = Kind::Binary;
  std::uint64_t size = 0;
};

constexpr std::array kLibraries = {"d3d9wrap",     "fmod",    "granny2",     "angelica",
                                   "lua5.1",       "zlib1",   "libcef",      "msvcp140",
                                   "vcruntime140", "dbghelp", "CrashReport", "imm32wrap"};
constexpr std::array kPacks = {"building", "configs",    "facedata",  "gfx",
                               "grasses",  "interfaces", "litmodels", "models",
                               "sfx",      "shaders",    "surfaces",  "textures"};
constexpr std::array kFolders = {"models/npc",       "models/players", "gfx/skills",
                                 "interfaces/icons", "sfx/ambient",    "textures/terrain",
                                 "surfaces/ui",      "shaders/2.2"};

// Does file `i` change in version `w`? About one file in nine per version.
bool changesIn(std::size_t i, int w) { return (i * 7 + static_cast<std::size_t>(w)) % 9 == 0; }

// With the default file count, the list holds the 5 fixed files, 12 libraries and 24 pack files.
// It adds generated resource files up to `shape.files`, drops some from version 3 on, and adds 6
// add-on packs per version after the first.
std::vector<Entry> plan(int version, const Shape& shape) {
  std::vector<Entry> out;
  // The executable, the settings the client ships and its own copy of the
  // server list change in every version.
  out.push_back({std::string(kExecutable), 40, version});
  out.push_back({"userdata/systemsettings.ini", 0.05, version, Kind::Text});
  out.push_back({"userdata/server/serverlist.txt", 0.02, version, Kind::Text});
  // Revision is fixed at 1, so these two files keep the same bytes in every version.
  out.push_back({"userdata/accounts.txt", 0.01, 1, Kind::Text});
  out.push_back({"configs/element.ini", 0.05, 1, Kind::Text});
  std::vector<Entry> base;
  for (const char* lib : kLibraries) base.push_back({std::string("x64/") + lib + ".dll", 6});
  for (const char* pack : kPacks) {
    base.push_back({std::string("data/") + pack + ".pck", 60});
    base.push_back({std::string("data/") + pack + ".pkx", 4});
  }
  // The 5 fixed entries and 36 library and pack entries already make 41, so a file count of 41 or
  // less adds no resource files. The add-on packs come on top of this count.
  const std::size_t target = static_cast<std::size_t>(std::max(shape.files, 40));
  for (std::size_t i = 0; base.size() + out.size() < target; ++i) {
    const std::string folder = kFolders[i % kFolders.size()];
    // Every fifth generated file (i = 4, 9, 14…) is XML text.
    const bool text = i % 5 == 4;
    std::uint64_t seed = i;
    // Seeded by the index alone, so a file's weight is the same in every version: from 0.02 up to
    // 0.02 + 999/400, about 2.52.
    const double weight = 0.02 + static_cast<double>(splitmix(seed) % 1000) / 400.0;
    base.push_back(
        {"resources/" + folder + "/item" + std::to_string(1000 + i) + (text ? ".xml" : ".dat"),
         weight, 0, text ? Kind::Text : Kind::Binary});
  }
  for (std::size_t i = 0; i < base.size(); ++i) {
    // Indexes 7, 48, 89… disappear from version 3 onward.
    if (version >= 3 && i % 41 == 7) continue;  // dropped by the third version
    // Revision counts the versions from 2 on in which the file changes. For example, with i = 1:
    // 1·7 + 2 = 9, so file 1 gets revision 1 from version 2.
    for (int w = 2; w <= version; ++w) base[i].revision += changesIn(i, w) ? 1 : 0;
    out.push_back(base[i]);
  }
  // Version 3 carries add-ons from both update2 and update3, 12 files, so earlier additions stay.
  for (int w = 2; w <= version; ++w) {  // each update brings new content
    for (int k = 0; k < 6; ++k) {
      out.push_back({"data/update" + std::to_string(w) + "/addon" + std::to_string(k) + ".pck",
                     k == 0 ? 20.0 : 1.5});
    }
  }
  // Sizes are shares of the first version's weight, so that a file keeps its
  // size (and bytes) in a version that adds others.
  double total = 0;
  // The add-on weights are left out and the dropped files' weights are added back. Total therefore
  // equals version 1's for the same shape, and a weight-6 library gets totalBytes·6/total bytes in
  // every version. Add-ons are sized against that same total, so the tree grows past totalBytes.
  for (const auto& e : out) total += e.path.starts_with("data/update") ? 0 : e.weight;
  for (std::size_t i = 0; i < base.size(); ++i) {
    if (version >= 3 && i % 41 == 7) total += base[i].weight;
  }
  for (auto& e : out) {
    // The size is truncated to whole bytes, with a floor of 16.
    e.size = std::max<std::uint64_t>(
        16, static_cast<std::uint64_t>(static_cast<double>(shape.totalBytes) * e.weight / total));
  }
  return out;
}

std::string textContent(const Entry& e, int version) {
  if (e.path == "userdata/server/serverlist.txt") {
    // The client's own copy is older than the host's: one server only.
    return "Corvane\r\nDuskmere\t127.0.0.1:29000\r\n";
  }
  if (e.path == "userdata/systemsettings.ini") {
    return "[Video]\r\nRenderWid=1280\r\nRenderHei=720\r\nFullScreen=0\r\nTexture=" +
           std::to_string(version % 3) + "\r\n[Audio]\r\nMusic=80\r\nSound=90\r\n";
  }
  std::string out;
  // The revision goes into the top 16 bits of the seed: a new revision gives a new stream, and an
  // unchanged one repeats the old bytes.
  std::uint64_t state = hashOf(e.path) ^ (static_cast<std::uint64_t>(e.revision) << 48);
  out.reserve(e.size + 64);
  out += "<!-- " + e.path + " r" + std::to_string(e.revision) + " -->\r\n";
  while (out.size() < e.size) {
    out += "<entry id=\"" + std::to_string(splitmix(state) % 100000) + "\" value=\"" +
           std::to_string(splitmix(state) % 1000) + "\"/>\r\n";
  }
  // This trims the last entry, or even the header line, so the length is exactly the planned size.
  out.resize(e.size);
  return out;
}

// Writes whole 64 KiB blocks (8192 words × 8 bytes) from the generator, with the last block cut to
// the bytes left.
core::Status writeBinary(const fs::path& file, const Entry& e) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) return core::fail("synthclient: não foi possível criar " + core::pathToUtf8(file));
  std::uint64_t state = hashOf(e.path) ^ (static_cast<std::uint64_t>(e.revision) << 48);
  std::vector<std::uint64_t> block(8192);
  std::uint64_t left = e.size;
  bool first = true;
  while (left > 0) {
    for (auto& word : block) word = splitmix(state);
    auto* bytes = reinterpret_cast<char*>(block.data());
    if (first && e.path.ends_with(".exe")) {
      bytes[0] = 'M';  // a Windows program starts so
      bytes[1] = 'Z';
    }
    first = false;
    const std::uint64_t n = std::min<std::uint64_t>(left, block.size() * sizeof(std::uint64_t));
    out.write(bytes, static_cast<std::streamsize>(n));
    left -= n;
  }
  out.close();
  if (!out) return core::fail("synthclient: falha ao gravar " + core::pathToUtf8(file));
  return {};
}

}  // namespace

// Removing the folder first means files dropped from the plan, such as those gone in version 3, do
// not linger from an earlier run.
core::Status writeClient(const fs::path& folder, int version, Shape shape) {
  if (version < 1) return core::fail("synthclient: versão inválida");
  std::error_code ec;
  fs::remove_all(folder, ec);
  if (ec) return core::fail("synthclient: não foi possível limpar " + core::pathToUtf8(folder));
  for (const Entry& e : plan(version, shape)) {
    const fs::path file = folder / core::pathFromUtf8(e.path);
    if (auto st = platform::createFolders(file.parent_path()); !st) return st;
    // The copied program replaces the generated bytes, so its content no longer follows the
    // revision. Its mode is set to rwxr-xr-x so it can run.
    if (e.path == kExecutable && !shape.gameExecutable.empty()) {
      fs::copy_file(shape.gameExecutable, file, fs::copy_options::overwrite_existing, ec);
      if (ec)
        return core::fail("synthclient: copiar " + core::pathToUtf8(shape.gameExecutable) + ": " +
                          ec.message());
      fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
      continue;
    }
    if (e.kind == Kind::Text) {
      if (auto st = platform::writeFileAtomic(file, textContent(e, version), 0644); !st) return st;
    } else if (auto st = writeBinary(file, e); !st) {
      return st;
    }
  }
  return {};
}

// The list gains a third server from version 2. It is returned as GBK, or as UTF-8 if encoding
// fails.
std::string hostServerList(int version) {
  std::string utf8 =
      "Corvane\r\n"
      "Duskmere\t127.0.0.1:29000\r\n"
      "Ashfall\t127.0.0.1:29001\r\n";
  if (version >= 2) utf8 += "Hollowmere (novo)\t127.0.0.1:29002\r\n";
  utf8 +=
      "PvP\r\n"
      "Ember Arena\t127.0.0.1:29010\r\n"
      "亚洲\r\n"
      "龙门\t127.0.0.1:29020\r\n";
  auto gbk = text::encodeGBK(utf8);
  return gbk ? *gbk : utf8;
}

core::Status writeHostServerList(const fs::path& file, int version, bool zipped) {
  if (!zipped) return platform::writeFileAtomic(file, hostServerList(version), 0644);
  const fs::path temp = core::withSuffix(file, ".zip-new");
  auto zip = archive::ZipWriter::create(temp);
  if (!zip) return core::fail(zip.error());
  if (auto st = (*zip)->addBytes("serverlist.txt", hostServerList(version)); !st) return st;
  if (auto st = (*zip)->close(); !st) return st;
  return platform::replaceFile(temp, file);
}

}  // namespace corvane::synthclient
