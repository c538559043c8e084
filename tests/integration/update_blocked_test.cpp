// While a game client the launcher started is running, the update subsystem
// leaves the client folder and the update host alone: the running client is
// stood in for by the registry's question, answered "yes".
#include <gtest/gtest.h>

#include "core/path_text.h"
#include "launcher/i18n/catalogue.h"
#include "launcher/i18n/language.h"
#include "launcher/panel/panel_client.h"
#include "launcher/panelconfig/remote_config.h"
#include "launcher/paths/data_root.h"
#include "launcher/store/local_store.h"
#include "launcher/update/update.h"
#include "support/temp_dir.h"
#include "update_host.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

class UpdateWhileAGameRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    // The data root is pointed at the temporary folder so paths resolved through it land there;
    // TearDown sets it back to empty so later tests do not inherit it.
    paths::setDataRoot(core::pathToUtf8(root_.path()));
    store_.setKey(store::storageKeyV2("device"));
    catalogue_.load(i18n::embeddedLocales(), [](std::string_view) {});
    // A recorded local version of 2 against the host's 3 is what makes the status turn NEED_UPDATE
    // once the game has ended.
    ASSERT_TRUE(store_.modify([](store::LauncherData& d) { d.localVersion = "2"; }));
    testing::writeText(hostDir_ / "version.sw", "3\n");
    testing::writeText(root_ / "element" / "x64" / "ElementClient_64.exe", "MZ");
  }
  void TearDown() override { paths::setDataRoot(""); }

  testing::TempDir root_;

  // Members are built in declaration order, so root_ comes before layout_, hostDir_ before host_,
  // and store_, language_ and remote_ before update_, which takes them all.
  const client::ClientLayout layout_{root_.path()};
  testing::TempDir hostDir_;
  updatehost::UpdateHost host_{hostDir_.path()};
  store::LocalStore store_;
  i18n::Catalogue catalogue_;
  i18n::Language language_{catalogue_, store_, layout_};
  panel::PanelConnection panel_{config::LauncherConfig{}, "t"};
  panelconfig::RemoteConfig remote_{panel_, store_, language_, [] {}};
  // The orchestrator reads this through the lambda below on each call, so a test can flip it
  // between calls; it starts true, as if a game were running.
  bool gameRuns_ = true;
  // The base URL is fetched through a lambda, so the host's port is taken when it is needed.
  update::UpdateOrchestrator update_{update::UpdateDeps{store_,
                                                        remote_,
                                                        language_,
                                                        layout_,
                                                        [this] { return host_.baseURL(); },
                                                        [this] { return gameRuns_; },
                                                        {}}};
};

TEST_F(UpdateWhileAGameRuns, NothingStartsAndNothingIsAsked) {
  const std::string blocked = "Feche o jogo antes de verificar ou buscar atualizações.";
  // Each entry point that would start work answers with the same message instead of an empty
  // string.
  EXPECT_EQ(update_.StartUpdateProcess("UPDATE"), blocked);
  EXPECT_EQ(update_.StartUpdateProcess("INSTALL"), blocked);
  EXPECT_EQ(update_.InstallUpdateManual(), blocked);
  // VerifyFiles gives nothing back to check, so its effect is judged by the host's request count
  // and the missing run record below.
  update_.VerifyFiles();

  const update::SystemStatus s = update_.CheckSystemStatus();
  EXPECT_EQ(s.state, "READY");
  EXPECT_EQ(s.localVersion, "2");
  EXPECT_FALSE(s.isUpdating);

  // Each preflight reports the block with zero byte figures rather than measuring the disk.
  for (const auto& r :
       {update_.PreflightInstall(), update_.PreflightUpdate(), update_.PreflightVerify()}) {
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.freeBytes, 0);
    EXPECT_EQ(r.requiredBytes, 0);
    EXPECT_EQ(r.message, blocked);
  }
  // No request for version.sw shows that none of the calls above reached the host.
  EXPECT_EQ(host_.requests("/version.sw"), 0);
  EXPECT_FALSE(fs::exists(root_ / "element" / "corvane_data"));  // no run record

  // Once the game has ended the same subsystem asks the host again.
  gameRuns_ = false;
  // The same orchestrator now asks the host: its 3 over the recorded 2 gives NEED_UPDATE, with
  // exactly one request.
  EXPECT_EQ(update_.CheckSystemStatus().state, "NEED_UPDATE");
  EXPECT_EQ(host_.requests("/version.sw"), 1);
}

}  // namespace
}  // namespace corvane
