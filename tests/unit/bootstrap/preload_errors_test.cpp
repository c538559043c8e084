/*
 * Checks that preloadErrorText picks the catalogue keys and flags shown to the player from the
 * kind of a core::Error anywhere in its chain of causes, never from its message. Each case builds
 * an error the way a failing step would wrap it. The table gives the expected text key and hint
 * key, and whether the error is for the player, shows its error, and counts as a cancel.
 */
#include "launcher/bootstrap/preload_errors.h"

#include <gtest/gtest.h>

#include "launcher/panel/panel_request.h"
#include "launcher/selfupdate/self_update.h"
#include "net/http.h"

namespace corvane::bootstrap {
namespace {

// What the player reads follows the kind of the error, however deep in its
// causes it sits, never its text.
TEST(PreloadErrorText, FollowsTheKindOfTheError) {
  // get wraps a cause as the failed request, and noConnection wraps that again in the NoConnection
  // kind, so the transport's kind ends up two wraps deep.
  const auto get = [](core::Error e) { return core::wrap("GET https://painel/api", std::move(e)); };
  const auto noConnection = [&](core::Error e) {
    return core::wrap(NoConnection, get(std::move(e)));
  };
  struct Case {
    core::Error err;
    std::string_view textKey;
    std::string_view hintKey;
    bool forPlayer;
    bool showsError;
    bool cancelled;
  };
  // A user's cancel, or a Cancelled under a plain wrap, counts as cancelled with no hint; under
  // NoConnection the same Cancelled is a failed connection. A pin mismatch gets the identity
  // texts, refused or timed-out transports get the connection hint, and panel or HTTP status codes
  // get the server hint. KeyRejected and the self-update kinds are for the player, each with its
  // own key. Kindless errors get no text key and the server hint, even when the text copies
  // NoConnection's.
  const Case cases[] = {
      {core::Error(CancelledByUser), "launcher.preload_cancelled", "", false, true, true},
      {core::wrap("serverlist", core::Error(core::Cancelled)), "launcher.preload_cancelled", "",
       false, true, true},
      // A request the cancel stopped is the connection that failed.
      {noConnection(core::Error(core::Cancelled)), "launcher.preload_failed",
       "launcher.preload_hint_connection", false, false, false},
      {noConnection(core::Error("tls pin mismatch", net::PinMismatch)),
       "launcher.preload_failed_identity", "launcher.preload_hint_identity", false, false, false},
      {noConnection(core::Error("Failed to connect: Connection refused", net::TransportError)),
       "launcher.preload_failed", "launcher.preload_hint_connection", false, false, false},
      {noConnection(core::Error("Operation timed out after 6000 milliseconds", net::TimedOut)),
       "launcher.preload_failed", "launcher.preload_hint_connection", false, false, false},
      {core::Error("sem conexão com o servidor", panel::PanelStatus, 502),
       "launcher.preload_failed", "launcher.preload_hint_server", false, false, false},
      {core::wrap("download launcher", core::Error("HTTP 404", net::HttpStatus, 404)),
       "launcher.preload_failed", "launcher.preload_hint_server", false, false, false},
      {core::Error("Este launcher não foi autorizado", KeyRejected), "api.err_launcher_client_auth",
       "", true, true, false},
      {core::Error(selfupdate::DownloadMissing), "launcher.preload_launcher_download_missing", "",
       true, true, false},
      {core::Error(selfupdate::HashMissing), "launcher.preload_launcher_hash_missing", "", true,
       true, false},
      {core::Error(selfupdate::HashMismatch), "launcher.preload_launcher_hash_invalid", "", true,
       true, false},
      {core::Error(selfupdate::RecoveryExhausted), "launcher.preload_launcher_auth_up_to_date", "",
       true, true, false},
      // Texts decide nothing: neither a transport's words nor a catalogue's.
      {core::Error("dial tcp 10.0.0.1:443: i/o timeout"), "", "launcher.preload_hint_server", false,
       true, false},
      {core::Error(std::string(NoConnection.text) + ": connection refused"), "",
       "launcher.preload_hint_server", false, true, false},
      {core::Error("timeout ao verificar arquivos do cliente"), "", "launcher.preload_hint_server",
       false, true, false},
  };
  for (const auto& c : cases) {
    // The trace carries the message, so a failing case can be told from the others.
    SCOPED_TRACE(c.err.message());
    const PreloadErrorText& text = preloadErrorText(c.err);
    EXPECT_EQ(text.textKey, c.textKey);
    EXPECT_EQ(text.hintKey, c.hintKey);
    EXPECT_EQ(text.forPlayer, c.forPlayer);
    EXPECT_EQ(text.showsError, c.showsError);
    EXPECT_EQ(text.cancelled, c.cancelled);
  }
}

}  // namespace
}  // namespace corvane::bootstrap
