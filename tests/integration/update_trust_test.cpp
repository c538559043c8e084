// The update keys are the deployment's alone: a panel answer may move the
// update host, but it cannot set, change or clear the keys the host's indexes
// are checked with.
#include <gtest/gtest.h>

#include <ctime>

#include "core/path_text.h"
#include "crypto/crypto.h"
#include "crypto/signature.h"
#include "launcher/i18n/catalogue.h"
#include "launcher/i18n/language.h"
#include "launcher/logs/logs.h"
#include "launcher/panel/panel_client.h"
#include "launcher/panelconfig/remote_config.h"
#include "launcher/paths/data_root.h"
#include "launcher/store/local_store.h"
#include "launcher/update/update.h"
#include "publish.h"
#include "support/eventually.h"
#include "support/temp_dir.h"
#include "update_host.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The host serves a one-file client at version 1 whose manifest holds the size and SHA-256 of the
// executable's bytes, and key_ is the deployment's key; each round decides whether the host's
// indexes are signed with it.
class UpdateTrust : public ::testing::Test {
 protected:
  void SetUp() override {
    paths::setDataRoot(core::pathToUtf8(root_.path()));
    store_.setKey(store::storageKeyV2("device"));
    catalogue_.load(i18n::embeddedLocales(), [](std::string_view) {});
    // A one-file client on the host; signed or not per case.
    const std::string exe = "MZ the real game";
    testing::writeText(hostDir_ / "x64" / "ElementClient_64.exe", exe);
    testing::writeText(hostDir_ / "version.sw", "1\n");
    testing::writeText(hostDir_ / "manifest.json",
                       json{{"version", 1},
                            {"files",
                             {{"x64/ElementClient_64.exe",
                               {{"size", exe.size()}, {"hash", crypto::sha256Hex(exe)}}}}}}
                           .dump());
  }
  void TearDown() override {
    // The test turns file logging on, so it is turned off here before the data root is cleared.
    logs::setFileLogging(false);
    paths::setDataRoot("");
  }

  // A fresh key is generated for each test, and its public key is the only one the orchestrator is
  // given to trust.
  const crypto::SigningKey key_ = crypto::SigningKey::generate().value();
  testing::TempDir root_;
  const client::ClientLayout layout_{root_.path()};
  testing::TempDir hostDir_;
  updatehost::UpdateHost host_{hostDir_.path()};
  store::LocalStore store_;
  i18n::Catalogue catalogue_;
  i18n::Language language_{catalogue_, store_, layout_};
  panel::PanelConnection panel_{config::LauncherConfig{}, "t"};
  panelconfig::RemoteConfig remote_{panel_, store_, language_, [] {}};
};

TEST_F(UpdateTrust, APanelAnswerCannotTurnTheSignatureCheckOff) {
  // The panel's answer names the host and tries every spelling of a key
  // setting, blank or another key: none of them is a setting of the launcher.
  const auto panelsKey = crypto::SigningKey::generate().value();
  // The answer moves the update host and sets key-like fields to blank, to the panel's own key and
  // to an array.
  remote_.applyRemoteConfig(json{
      {"update_server_url", host_.baseURL()},
      {"logs_enabled", true},
      {"update_public_key", ""},
      {"UPDATE_PUBLIC_KEY", ""},
      {"update_public_keys", panelsKey.publicKeyBase64()},
      {"updatePublicKey",
       json::array()}}.get<panelconfig::RemoteLauncherConfig>());
  // With logging on, the reason for a refusal is written to updater_trace.log under corvane_data.
  logs::setFileLogging(true);
  // Both rounds use the same panel answer; only whether the host carries signatures changes
  // between them.
  for (const bool signedHost : {false, true}) {
    SCOPED_TRACE(signedHost ? "host signed with the deployment's key" : "host not signed");
    if (signedHost) {
      // The release names version 1 and the current time; its hashes are taken after signFile, so
      // they cover the index files exactly as the host will serve them.
      updater::Release release{1, static_cast<std::int64_t>(std::time(nullptr)), std::nullopt, {}};
      for (const char* index : {"version.sw", "manifest.json"}) {
        ASSERT_TRUE(publish::signFile(hostDir_ / index, key_));
        release.hashes[index] = crypto::sha256FileHex(hostDir_ / index).value();
      }
      ASSERT_TRUE(publish::writeRelease(hostDir_.path(), release, key_));
    }
    updater::DownloadSettings quick;
    // Short retry delays keep the refused, unsigned round quick.
    quick.retryUnit = quick.smallRetryFirst = quick.smallRetrySecond = std::chrono::milliseconds(5);
    // The local host lambda returns an empty string, so the host can come only from the panel
    // answer, while trust is built from key_ alone.
    update::UpdateOrchestrator update{
        update::UpdateDeps{store_,
                           remote_,
                           language_,
                           layout_,
                           [] { return std::string(); },  // only the panel names the host
                           [] { return false; },
                           {},
                           quick,
                           updater::IndexTrust::fromConfig(key_.publicKeyBase64())}};
    // An empty string means the install was started.
    ASSERT_EQ(update.StartUpdateProcess("INSTALL"), "");
    ASSERT_TRUE(testing::eventually([&] { return !update.CheckSystemStatus().isUpdating; }));
    update.stop();
    const fs::path exe = root_ / "element" / "x64" / "ElementClient_64.exe";
    // The client arrives only when the host is signed with the deployment's key; the panel's key
    // fields change nothing.
    EXPECT_EQ(fs::exists(exe), signedHost);
    if (!signedHost) {
      // In the unsigned round the trace log names the missing release.json as the reason for the
      // refusal.
      EXPECT_NE(testing::readText(root_ / "corvane_data" / "updater_trace.log")
                    .find("assinatura recusada: release.json: ausente no servidor"),
                std::string::npos);
    }
  }
}

}  // namespace
}  // namespace corvane
