#include "platform/update_script.h"

#include <string>

namespace corvane::platform {

std::string batchUpdateScript(std::string_view exe, std::string_view old, std::string_view fresh) {
  const std::string e(exe), o(old), n(fresh);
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
# executable, $3 the new build, $4 the backup name.
pid=$1 exe=$2 new=$3 old=$4
running() {
  [ -e "/proc/$pid" ] || return 1
  state=$(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null | cut -c1)
  [ "$state" != "Z" ] && [ "$state" != "X" ]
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
  [ "$tries" -ge 15 ] && exit 1
  sleep 1
done
staged="$exe.new"
rm -f "$staged"
if ! cp -f "$new" "$staged" || ! chmod 755 "$staged" || ! sync "$staged"; then
  rm -f "$staged"
  exit 1
fi
mv -f "$staged" "$exe" || { rm -f "$staged"; exit 1; }
rm -f "$new"
cd "$(dirname "$exe")" || exit 1
setsid "$exe" </dev/null >/dev/null 2>&1 &
rm -f "$old"
rm -f "$0"
)sh";
}

}  // namespace corvane::platform
