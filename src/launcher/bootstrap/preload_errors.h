#pragma once
// The start-up pipeline's errors and what the player reads for each: one table
// from the kind of the error to the catalogue's text and hint, whatever the
// error's own text says.

#include <string_view>

#include "core/error.h"

namespace corvane::bootstrap {

// The player cancelled the run (or the launcher is closing).
inline constexpr core::ErrorKind CancelledByUser{"cancelado pelo usuário"};
// The panel's configuration could not be fetched: the cause says why (a
// request that the cancel stopped is one of these too).
inline constexpr core::ErrorKind NoConnection{"sem conexão com o servidor"};
// The panel rejected the launcher's client key (or the launcher has no key or
// no panel address), and no new build came to replace it. Its text is the
// player's, as the launcher's logs show it.
inline constexpr core::ErrorKind KeyRejected{"launcher não autorizado pelo painel"};

// What the player reads for an error that ended the run or skipped the
// self-update.
struct PreloadErrorText {
  // The message's catalogue key; empty: the error's own text when the
  // launcher's logs are on, else "launcher.preload_failed".
  std::string_view textKey;
  // What the player can do, under the message; empty: nothing (the text says it).
  std::string_view hintKey;
  // The text says this error in the player's words: it stands whatever the
  // logs, and also in place of a skipped self-update.
  bool forPlayer = false;
  // With the logs on, the error's own text is shown beside the message.
  bool showsError = false;
  // The player's cancel.
  bool cancelled = false;
};

// The row of the first kind of the table that `err` carries anywhere in its
// causes (a narrower kind counts as its broader one); a fixed row for errors of
// no kind in the table.
const PreloadErrorText& preloadErrorText(const core::Error& err);

}  // namespace corvane::bootstrap
