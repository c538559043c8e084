/*
 * Tests updateFailureTextKey, which maps a failed update's error to the translation key the player
 * sees. The key is chosen by error kind, found even under a wrap, and never by the message text.
 */
#include <gtest/gtest.h>

#include "launcher/update/update.h"
#include "net/http.h"
#include "platform/files.h"
#include "updater/downloader.h"
#include "updater/index_trust.h"
#include "updater/manager.h"

namespace corvane::update {
namespace {

// What the player reads for a failed run follows the kind of the error, however
// deep in its causes it sits, never its text.
TEST(UpdateFailureText, FollowsTheKindOfTheError) {
  // Adds one cause layer, so each kind is found beneath an outer message.
  const auto wrapped = [](core::Error e) {
    return core::wrap("baixar full_v1.vpak", std::move(e));
  };
  // A ServerStatus of 503 counts as an unreachable host, while 404 falls to the generic key. Plain
  // errors get the generic key even when their text mentions a full disk.
  const std::pair<core::Error, std::string_view> cases[] = {
      {wrapped(core::Error("gravar x: No space left on device", platform::DiskFull, 28)),
       "launcher.error_disk_full"},
      {wrapped(core::Error("connection refused", net::TransportError)),
       "launcher.error_update_host_unreachable"},
      {wrapped(core::Error("erro servidor status: 503", updater::ServerStatus, 503)),
       "launcher.error_update_host_unreachable"},
      {wrapped(core::Error("erro servidor status: 404", updater::ServerStatus, 404)),
       "launcher.status_update_failed"},
      {wrapped(core::Error("manifest.json: assinatura inválida", updater::SignatureRejected)),
       "launcher.status_update_signature_invalid"},
      {wrapped(core::Error("release.json: rollback: versão 1 abaixo da versão 3 já aceita",
                           updater::SignatureRejected)),
       "launcher.status_update_signature_invalid"},
      {core::Error("manifest.json da versão 3, instalada 2", updater::NotInstalledVersion),
       "launcher.error_verify_other_version"},
      {core::Error("update_v9.vpak: ausente do patches.json assinado",
                   updater::ManualPackageUnsigned),
       "launcher.error_manual_package_unsigned"},
      {core::Error("hash divergente: No space left on device"), "launcher.status_update_failed"},
      {core::Error("falha de conexão"), "launcher.status_update_failed"},
  };
  for (const auto& [err, key] : cases) EXPECT_EQ(updateFailureTextKey(err), key) << err.message();
}

}  // namespace
}  // namespace corvane::update
