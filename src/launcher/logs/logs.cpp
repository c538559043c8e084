/*
 * Writes two append-only text logs in the launcher data folder. A process-wide atomic switch gates
 * them, and only the auth writer ignores it. Every writer builds one timestamped line and hands it
 * to appendLine, which makes sure the folder exists and then appends the line. A failed write
 * drops that line only. UI-log lines pass through uiLogMu so lines from different threads do not
 * interleave. syncFileLogging sets the switch from the debug variable or the panel's
 * configuration.
 */
#include "launcher/logs/logs.h"

#include <atomic>
#include <mutex>

#include "core/path_text.h"
#include "core/text.h"
#include "core/timestamp.h"
#include "launcher/paths/data_root.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/files.h"

namespace corvane::logs {
namespace {

// Starts false, so only auth lines reach disk until setFileLogging or syncFileLogging turns it on.
std::atomic<bool> fileLogging{false};
std::mutex uiLogMu;  // serialises every line of launcher_ui.log

// One line, one append. Failures lose the line and nothing else.
void appendLine(std::string_view file, const std::string& line) {
  // The folder is created before every append, so a data folder removed while running is made
  // again on the next line.
  if (!platform::createFolders(paths::dataFolder(), 0755)) return;
  (void)platform::appendToFile(paths::launcherDataFile(file), line, 0644);
}

void writeUILine(std::string_view source, std::string_view message) {
  // Millisecond stamp, giving lines such as "[2006-01-02 15:04:05.000] [ui] text\n".
  std::string line = "[" + core::formatStampMillis(platform::localNow()) + "] [";
  line.append(source).append("] ").append(message).push_back('\n');
  // The lock is taken after formatting, so it covers only the file append.
  std::lock_guard lock(uiLogMu);
  appendLine(kUILogFile, line);
}

}  // namespace

void setFileLogging(bool on) { fileLogging.store(on); }
bool fileLoggingEnabled() { return fileLogging.load(); }

bool IsDebugEnabled() {
  const auto v = platform::getEnv(std::string(kDebugVariable));
  // Only "1" after trimming counts; an unset variable, "true" or "0" all read as off.
  return v && core::trimView(*v) == "1";
}

bool IsLauncherLogsEnabled(PanelLogging panel) {
  // The panel's logsEnabled counts only once configLoaded is true.
  return IsDebugEnabled() || (panel.configLoaded && panel.logsEnabled);
}

bool syncFileLogging(PanelLogging panel) {
  const bool on = IsLauncherLogsEnabled(panel);
  setFileLogging(on);
  return on;
}

void writeUILog(std::string_view source, std::string_view message) {
  if (fileLoggingEnabled()) writeUILine(source, message);
}

void writeAuthLog(std::string_view message) { writeUILine("auth", message); }

void appTrace(std::string_view message) {
  if (!fileLoggingEnabled()) return;
  std::string line = "[" + core::formatStamp(platform::localNow()) + "] ";
  line.append(message).push_back('\n');
  appendLine(kTraceFile, line);
}

void UILog(std::string_view text) { writeUILog(kSourceUI, text); }

void ClientTrace(std::string_view text) {
  // Both writes below still need the file-logging switch as well, so the debug variable alone
  // writes nothing until the switch has been synced.
  if (!IsDebugEnabled()) return;
  writeUILog(kSourceTrace, text);
  appTrace(std::string("[ui] ").append(text));
}

std::string GetUILogPath() { return core::pathToUtf8(paths::launcherDataFile(kUILogFile)); }
std::string GetUpdateTracePath() { return core::pathToUtf8(paths::launcherDataFile(kTraceFile)); }

}  // namespace corvane::logs
