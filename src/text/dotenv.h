#pragma once
// The .env syntax of the launcher's configuration files.
//
//   # comment                     whole-line comments and blank lines are skipped
//   KEY=value                     blanks around the key and the value are dropped
//   export KEY=value              an `export ` prefix is accepted and ignored
//   KEY=value # note              unquoted: a `#` after a blank starts a comment;
//   KEY=a#b                         a `#` inside a word belongs to the value
//   KEY='literal $ \n'            single quotes: taken exactly as written
//   KEY="line\nnext \"q\""        double quotes: \n \r \t \" \\ are escapes; any
//                                   other backslash stays as it is
//   KEY=                          an empty value
//
// One entry per line (quoted values do not span lines). Keys are letters, digits
// and underscores, not starting with a digit. There is no ${VAR} expansion. A UTF-8
// byte-order mark and CRLF line ends are accepted. The first malformed line makes
// the whole text fail: a half-read configuration is worse than none.

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace corvane::text {

struct EnvEntry {
  std::string key;
  std::string value;
};

// Entries in file order; a key that appears twice appears twice.
core::Result<std::vector<EnvEntry>> parseDotEnv(std::string_view text);

}  // namespace corvane::text
