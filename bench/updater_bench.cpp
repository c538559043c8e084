// The updater's heavy phases against standard tools on the same data:
//   verification of a 2 GiB client (in the page cache) vs sha256sum and openssl,
//   the per-file comparison of a 50,000-file manifest,
//   extraction of a 1 GiB package vs unzip -o.
// Needs about 5 GiB in /tmp. Figures are printed, not judged.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "archive/zip_reader.h"
#include "crypto/crypto.h"
#include "update_host.h"
#include "updater/manager.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace corvane;

namespace {

double since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

double timedShell(const std::string& cmd) {
  const auto t = Clock::now();
  const int rc = std::system((cmd + " >/dev/null 2>&1").c_str());
  return rc == 0 ? since(t) : -1;
}

void writeBlockFile(const fs::path& p, std::size_t mib, unsigned seed, bool compressible) {
  fs::create_directories(p.parent_path());
  std::vector<char> block(1 << 20);
  std::mt19937 gen(seed);
  for (std::size_t i = 0; i < block.size(); ++i) {
    const auto noise = static_cast<unsigned>(gen() % 2);
    block[i] =
        compressible
            ? static_cast<char>(static_cast<unsigned>("Corvane World Duskmere "[i % 23]) + noise)
            : static_cast<char>(gen());
  }
  std::ofstream out(p, std::ios::binary);
  for (std::size_t i = 0; i < mib; ++i) {
    block[i % block.size()] ^= 1;
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
}

}  // namespace

int main() {
  const fs::path work = fs::temp_directory_path() / "corvane-updater-bench";
  fs::remove_all(work);
  const fs::path host = work / "host";
  const fs::path game = work / "game";
  fs::create_directories(host);
  updatehost::UpdateHost server(host);

  // 1. Verification: 64 files of 32 MiB.
  std::puts("verification: making a 2 GiB client...");
  nlohmann::json manifest{{"version", 1}, {"files", nlohmann::json::object()}};
  std::string fileList;
  for (int i = 0; i < 64; ++i) {
    const std::string rel = "data/part" + std::to_string(i) + ".pck";
    const fs::path p = game / "element" / rel;
    writeBlockFile(p, 32, static_cast<unsigned>(i), false);
    manifest["files"][rel] = {{"size", fs::file_size(p)},
                              {"hash", *crypto::sha256FileHex(p)}};  // also warms the cache
    fileList.append(" ").append(p.string());
  }
  std::ofstream(host / "manifest.json") << manifest.dump();
  updater::Manager m;
  m.setInstallPath(game / "element");
  m.applyRuntimeConfig(server.baseURL(), false);
  auto t = Clock::now();
  auto st = m.verifyIntegrity(core::Context::background(), "1", nullptr);
  const double ours = since(t);
  const double sum = timedShell("sha256sum" + fileList);
  const double ossl = timedShell("openssl dgst -sha256" + fileList);
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  std::printf(
      "verify 2 GiB: ours %.2f s (%.0f MiB/s)%s, sha256sum %.2f s, openssl dgst %.2f s; "
      "ours vs sha256sum %.2fx, vs openssl x %u cores %.2f\n",
      ours, 2048 / ours, st ? "" : " [failed]", sum, ossl, sum / ours, cores,
      (ossl / cores) / ours);
  fs::remove_all(game);

  // 2. The comparison of a 50,000-file manifest (everything present).
  std::puts("comparison: making 50,000 files...");
  nlohmann::json many{{"version", 1}, {"files", nlohmann::json::object()}};
  for (int i = 0; i < 50000; ++i) {
    std::string rel = "d";
    rel.append(std::to_string(i % 100)).append("/f").append(std::to_string(i)).append(".txt");
    const fs::path p = game / "element" / rel;
    if (i < 100) fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
    many["files"][rel] = {{"size", 1}, {"hash", ""}};
  }
  auto decoded = updater::decodeManifest(many.dump());
  t = Clock::now();
  st = m.processPerFile(core::Context::background(), *decoded, "0", "1", nullptr);
  std::printf("per-file comparison of 50,000 files (nothing to fetch): %.3f s%s\n", since(t),
              st ? "" : " [failed]");
  fs::remove_all(game);

  // 3. Extraction of a 1 GiB package.
  std::puts("extraction: making a 1 GiB package...");
  for (int i = 0; i < 16; ++i)
    writeBlockFile(work / "src" / ("data/blob" + std::to_string(i) + ".pck"), 64,
                   static_cast<unsigned>(i), true);
  {
    auto zip = archive::ZipWriter::create((work / "pkg.vpak").string());
    for (int i = 0; i < 16; ++i) {
      const std::string rel = "data/blob" + std::to_string(i) + ".pck";
      (void)(*zip)->addFile(rel, (work / "src" / rel).string());
    }
    (void)(*zip)->close();
  }
  fs::remove_all(work / "src");
  std::vector<double> oursX, unzipX;
  for (int run = 0; run < 3; ++run) {
    fs::remove_all(game);
    t = Clock::now();
    auto v = m.installManual(core::Context::background(), work / "pkg.vpak", "0");
    oursX.push_back(v ? since(t) : -1);
    fs::remove_all(work / "unzipped");
    unzipX.push_back(timedShell("unzip -o -q " + (work / "pkg.vpak").string() + " -d " +
                                (work / "unzipped").string()));
  }
  std::sort(oursX.begin(), oursX.end());
  std::sort(unzipX.begin(), unzipX.end());
  std::printf("extract 1 GiB package, median of 3: ours %.2f s, unzip -o %.2f s, ratio %.2f\n",
              oursX[1], unzipX[1], unzipX[1] / oursX[1]);
  fs::remove_all(work);
  return 0;
}
