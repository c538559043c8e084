#include "platform/update_script.h"

#include <string>

namespace corvane::platform {

std::string batchUpdateScript(std::string_view exe, std::string_view old, std::string_view staged,
                              std::string_view sha256) {
  const std::string e(exe), o(old), n(staged), h(sha256);
  return "@echo off\n"
         "setlocal EnableDelayedExpansion\n"
         "timeout /t 2 /nobreak >nul\n"
         "del /f /q \"" +
         o +
         "\" 2>nul\n"
         "set /a tries=0\n"
         ":waitunlock\n"
         "if exist \"" +
         e +
         "\" (\n"
         "  move /y \"" +
         e + "\" \"" + o +
         "\" >nul 2>&1\n"
         "  if exist \"" +
         e +
         "\" (\n"
         "    set /a tries+=1\n"
         "    if !tries! GEQ 15 exit /b 1\n"
         "    timeout /t 1 /nobreak >nul\n"
         "    goto waitunlock\n"
         "  )\n"
         ")\n"
         // The staged build's hash, the line after certutil's heading, without
         // the blanks older versions put between the bytes.
         "set \"got=\"\n"
         "for /f \"skip=1 delims=\" %%h in ('certutil -hashfile \"" +
         n +
         "\" SHA256') do if not defined got set \"got=%%h\"\n"
         "if defined got set \"got=!got: =!\"\n"
         "if /i not \"!got!\"==\"" +
         h +
         "\" (\n"
         "  del /f /q \"" +
         n +
         "\" 2>nul\n"
         "  move /y \"" +
         o + "\" \"" + e +
         "\" >nul 2>&1\n"
         "  start \"\" \"" +
         e +
         "\"\n"
         "  del /f /q \"%~f0\"\n"
         "  exit /b 1\n"
         ")\n"
         "move /y \"" +
         n + "\" \"" + e +
         "\"\n"
         "if errorlevel 1 exit /b 1\n"
         "start \"\" \"" +
         e +
         "\"\n"
         "del /f /q \"" +
         o +
         "\" 2>nul\n"
         "del /f /q \"%~f0\"\n";
}

std::string shellUpdateScript() {
  return R"sh(#!/bin/sh
# Finishes a launcher self-update: $1 the old launcher's process, $2 its
# executable, $3 the new build staged beside it, $4 the backup name, $5 the
# new build's SHA-256.
pid=$1 exe=$2 new=$3 old=$4 sum=$5
running() {
  [ -e "/proc/$pid" ] || return 1
  state=$(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null | cut -c1)
  [ "$state" != "Z" ] && [ "$state" != "X" ]
}
# Starts the build in place from its folder and tidies up.
start() {
  cd "$(dirname "$exe")" || exit 1
  setsid "$exe" </dev/null >/dev/null 2>&1 &
  rm -f "$old"
  rm -f "$0"
}
# The old build stays: the staged build goes and the old build starts again.
keep_old() {
  rm -f "$new"
  start
  exit 1
}
waited=0
while running && [ "$waited" -lt 1200 ]; do
  sleep 0.1
  waited=$((waited + 1))
done
rm -f "$old"
tries=0
until ln -f "$exe" "$old" 2>/dev/null || cp -pf "$exe" "$old" 2>/dev/null; do
  tries=$((tries + 1))
  [ "$tries" -ge 15 ] && keep_old
  sleep 1
done
# The staged build is renamed only when it is still the one the launcher
# checked: a regular file of its own, with the hash it was given.
want=$(printf '%s' "$sum" | tr 'A-F' 'a-f')
{ [ -f "$new" ] && [ ! -L "$new" ]; } || keep_old
got=$(sha256sum < "$new" 2>/dev/null) || keep_old
{ [ -n "$want" ] && [ "${got%% *}" = "$want" ]; } || keep_old
mv -f "$new" "$exe" || keep_old
start
)sh";
}

}  // namespace corvane::platform
