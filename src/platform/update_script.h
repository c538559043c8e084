#pragma once
// The scripts that finish a launcher self-update once the launcher has exited:
// they put the new build in the executable's place and start it.
//
// The launcher stages the new build itself, beside the executable, from bytes
// it hashed as it wrote them, and hands the scripts that file and its SHA-256.
// The scripts copy nothing: they hash the staged file again immediately before
// renaming it over the executable, so that a file put in its place after the
// launcher's check is never installed. A staged file that does not match is
// removed and the old build started again: the player always has a launcher.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"

namespace corvane::platform {

// Windows (cmd.exe), run as: cmd /d /v:off /s /c ""<script>" "<executable>"
// "<backup>" "<staged build>" "<sha256>"". The paths and the hash come as
// arguments, never inside the script's text, which is plain ASCII with CRLF
// line ends and never expands variables late (a "!" in a folder's name stays
// a "!"). It waits two seconds (ping, which needs no console), deletes an old
// backup, renames the executable to the backup (retrying once a second while
// it is held, 15 tries), hashes the staged build (`certutil -hashfile …
// SHA256`, its output compared with the hash given, blanks dropped and case
// ignored) and, when it matches, renames it over the executable, starts it
// from its folder and deletes the backup and itself. A mismatch, or any
// failed rename, deletes the staged build, puts the backup back as the
// executable, starts it and deletes itself.
std::string batchUpdateScript();

// Linux (sh), run as: sh <script> <pid> <executable> <staged build> <backup>
// <sha256>. The paths and the hash come as arguments, never inside the
// script's text. It waits until the process has ended (not a fixed time),
// keeps the executable as the backup (a hard link), checks that the staged
// build is a regular file (not a link) whose SHA-256 (`sha256sum`) is the one
// given, and renames it over the executable: at every moment the executable's
// name holds a whole build, the old or the new one. Then it starts the new
// build from its folder and deletes the backup and itself. A staged build that
// fails the check, or any failed step, leaves the old build in place, removes
// the staged build and starts the old build again.
std::string shellUpdateScript();

// Writes this system's script into `scriptFolder` and starts it, detached: once
// this process has ended, `staged` (the new build, already written beside
// `exe` by the caller, in the same folder) takes the place of `exe` when its
// SHA-256 is still `sha256` (the old build kept as `backup` until then), and
// the build in place starts.
core::Status startExecutableSwap(const std::filesystem::path& exe,
                                 const std::filesystem::path& staged, std::string_view sha256,
                                 const std::filesystem::path& backup,
                                 const std::filesystem::path& scriptFolder);

}  // namespace corvane::platform
