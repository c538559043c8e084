#include "launcher/bootstrap/preload_errors.h"

#include "launcher/selfupdate/self_update.h"
#include "net/http.h"

namespace corvane::bootstrap {
namespace {

struct Row {
  const core::ErrorKind* kind;
  PreloadErrorText text;
};

constexpr PreloadErrorText kCancelled{"launcher.preload_cancelled", {}, false, true, true};
// A status or a transport's text is no text for a player, whatever the logs.
constexpr PreloadErrorText kNoConnection{"launcher.preload_failed",
                                         "launcher.preload_hint_connection", false, false, false};
constexpr PreloadErrorText playerText(std::string_view key) { return {key, {}, true, true, false}; }

// In order: the first kind the error carries decides.
constexpr Row kRows[] = {
    {&CancelledByUser, kCancelled},
    {&KeyRejected, playerText("api.err_launcher_client_auth")},
    // Not an outage: the connection worked, but the server is not the one this
    // launcher trusts. "Could not connect" would send the player to check a
    // network that is fine.
    {&net::PinMismatch,
     {"launcher.preload_failed_identity", "launcher.preload_hint_identity", false, false, false}},
    // The server answered with an error status (the panel's PanelStatus among
    // them): the connection itself worked, the server is the one to wait for.
    {&net::HttpStatus,
     {"launcher.preload_failed", "launcher.preload_hint_server", false, false, false}},
    {&NoConnection, kNoConnection},
    {&net::TimedOut, kNoConnection},
    {&net::TransportError, kNoConnection},
    // The run's context ended wherever a step noticed it. Below the connection:
    // the panel step reports a request the cancel stopped as the connection
    // that failed.
    {&core::Cancelled, kCancelled},
    {&selfupdate::DownloadMissing, playerText("launcher.preload_launcher_download_missing")},
    {&selfupdate::HashMissing, playerText("launcher.preload_launcher_hash_missing")},
    {&selfupdate::HashMismatch, playerText("launcher.preload_launcher_hash_invalid")},
    {&selfupdate::RecoveryExhausted, playerText("launcher.preload_launcher_auth_up_to_date")},
};

// Anything else: its own text with the logs on; the server is the one to wait for.
constexpr PreloadErrorText kOther{{}, "launcher.preload_hint_server", false, true, false};

}  // namespace

const PreloadErrorText& preloadErrorText(const core::Error& err) {
  for (const Row& row : kRows) {
    if (core::is(err, *row.kind)) return row.text;
  }
  return kOther;
}

}  // namespace corvane::bootstrap
