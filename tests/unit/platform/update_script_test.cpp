// The scripts that finish a self-update: the Windows one as text (the Linux one
// runs for real in linux/update_script_test.cpp).
#include "platform/update_script.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane::platform {
namespace {

TEST(UpdateScript, TheWindowsScriptLineByLine) {
  const std::string exe = R"(C:\Games\Corvane\launcher.exe)";
  const std::string old = exe + ".old";
  const std::string staged = exe + ".new";
  const std::string sum = std::string(64, 'a');
  const std::string want =
      "@echo off\n"
      "setlocal EnableDelayedExpansion\n"
      "timeout /t 2 /nobreak >nul\n"
      "del /f /q \"" +
      old +
      "\" 2>nul\n"
      "set /a tries=0\n"
      ":waitunlock\n"
      "if exist \"" +
      exe +
      "\" (\n"
      "  move /y \"" +
      exe + "\" \"" + old +
      "\" >nul 2>&1\n"
      "  if exist \"" +
      exe +
      "\" (\n"
      "    set /a tries+=1\n"
      "    if !tries! GEQ 15 exit /b 1\n"
      "    timeout /t 1 /nobreak >nul\n"
      "    goto waitunlock\n"
      "  )\n"
      ")\n"
      // The staged build's hash right before it is renamed, blanks dropped and
      // compared without regard to case.
      "set \"got=\"\n"
      "for /f \"skip=1 delims=\" %%h in ('certutil -hashfile \"" +
      staged +
      "\" SHA256') do if not defined got set \"got=%%h\"\n"
      "if defined got set \"got=!got: =!\"\n"
      "if /i not \"!got!\"==\"" +
      sum +
      "\" (\n"
      // A mismatch: the staged file goes, the old build comes back and starts.
      "  del /f /q \"" +
      staged +
      "\" 2>nul\n"
      "  move /y \"" +
      old + "\" \"" + exe +
      "\" >nul 2>&1\n"
      "  start \"\" \"" +
      exe +
      "\"\n"
      "  del /f /q \"%~f0\"\n"
      "  exit /b 1\n"
      ")\n"
      // Only a rename: no copy of anything from elsewhere.
      "move /y \"" +
      staged + "\" \"" + exe +
      "\"\n"
      "if errorlevel 1 exit /b 1\n"
      "start \"\" \"" +
      exe +
      "\"\n"
      "del /f /q \"" +
      old +
      "\" 2>nul\n"
      "del /f /q \"%~f0\"\n";
  const std::string script = batchUpdateScript(exe, old, staged, sum);
  EXPECT_EQ(script, want);
  EXPECT_EQ(script.find("copy"), std::string::npos);
  EXPECT_LT(script.find("certutil"), script.find("move /y \"" + staged + "\""));
}

}  // namespace
}  // namespace corvane::platform
