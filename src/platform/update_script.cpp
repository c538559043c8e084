#include "platform/update_script.h"

#include <string>
#include <string_view>

namespace corvane::platform {

namespace {

// cmd wants its scripts with CRLF line ends: with LF only, labels and jumps
// misbehave.
std::string withCrlf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (const char c : text) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

}  // namespace

std::string batchUpdateScript() {
  // No argument appears in a "rem" line (cmd expands them there too). Every
  // path is used as "%~N" inside double quotes: after the argument is
  // put in, cmd reads "&", "^", "(" and ")" there as plain characters, and
  // without delayed expansion "!" is one too. Programs are looked up on the
  // search path only, never in the current folder (a folder others could
  // write to).
  return withCrlf(R"bat(@echo off
rem Finishes a launcher self-update. Arguments: the executable, the backup
rem name, the new build staged beside the executable, its SHA-256.
setlocal DisableDelayedExpansion
set "NoDefaultCurrentDirectoryInExePath=1"
ping -n 3 127.0.0.1 >nul
del /f /q "%~2" >nul 2>&1
set /a tries=0
:waitunlock
if not exist "%~1" goto check
move /y "%~1" "%~2" >nul 2>&1
if not exist "%~1" goto check
set /a tries+=1
if %tries% GEQ 15 goto keepold
ping -n 2 127.0.0.1 >nul
goto waitunlock
:check
rem The staged build's hash right before it is renamed: the line after
rem certutil's heading, without any quotes or blanks.
set "got="
certutil -hashfile "%~3" SHA256 >"%~f0.sha" 2>nul
for /f "usebackq skip=1 delims=" %%h in ("%~f0.sha") do if not defined got set "got=%%h"
del /f /q "%~f0.sha" >nul 2>&1
if defined got set "got=%got:"=%"
if defined got set "got=%got: =%"
if not defined got goto keepold
if /i not "%got%"=="%~4" goto keepold
move /y "%~3" "%~1" >nul 2>&1
if not exist "%~1" goto keepold
if exist "%~3" goto keepold
cd /d "%~dp1"
start "" "%~1"
del /f /q "%~2" >nul 2>&1
del /f /q "%~f0" >nul 2>&1 & exit /b 0
:keepold
rem The old build stays: the staged build goes and the old build starts again.
del /f /q "%~3" >nul 2>&1
if not exist "%~1" move /y "%~2" "%~1" >nul 2>&1
cd /d "%~dp1"
start "" "%~1"
del /f /q "%~f0" >nul 2>&1 & exit /b 1
)bat");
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
