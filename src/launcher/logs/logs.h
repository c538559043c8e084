#pragma once
// The launcher's two plain-text logs in the data folder:
//   launcher_ui.log    "[2006-01-02 15:04:05.000] [source] message"  (switch on)
//                      "[2006-01-02 15:04:05.000] [auth] message"    (always)
//   updater_trace.log  "[2006-01-02 15:04:05] message"               (switch on)
// Both are off by default. The switch is turned on by the debug variable or by the
// panel's configuration. A log that cannot be written only loses lines: nothing
// here ever reaches the caller or the player.

#include <string>
#include <string_view>

namespace corvane::logs {

inline constexpr std::string_view kUILogFile = "launcher_ui.log";
inline constexpr std::string_view kTraceFile = "updater_trace.log";
inline constexpr std::string_view kDebugVariable = "CORVANE_LAUNCHER_DEBUG";

// Source tags of the UI log.
inline constexpr std::string_view kSourceBackend = "app";  // start-up and the pipeline's own steps
inline constexpr std::string_view kSourceUI = "ui";
inline constexpr std::string_view kSourceTrace = "trace";
inline constexpr std::string_view kSourcePreload = "preload";
inline constexpr std::string_view kSourceAutoLogin = "autologin";
inline constexpr std::string_view kSourceQuickBar = "quickbar";
inline constexpr std::string_view kSourceFocus = "focus";

// The process-wide file-logging switch (atomic). Off at process start.
void setFileLogging(bool on);
bool fileLoggingEnabled();

// What the panel's configuration says about logging.
struct PanelLogging {
  bool configLoaded = false;  // a configuration has been served
  bool logsEnabled = false;   // its logs_enabled
};

// Recomputes the switch: debug variable on, or the panel enables logs. Returns
// the new value.
bool syncFileLogging(PanelLogging panel);

// Appends a UI-log line when the switch is on.
void writeUILog(std::string_view source, std::string_view message);
// Appends an authentication line whatever the switch says.
void writeAuthLog(std::string_view message);
// Appends a trace line when the switch is on.
void appTrace(std::string_view message);

// Operations the page calls.
void UILog(std::string_view text);
// Only while the debug variable is on: a UI-log line under `trace` and a trace
// line with "[ui] " before the text.
void ClientTrace(std::string_view text);
std::string GetUILogPath();
std::string GetUpdateTracePath();
// CORVANE_LAUNCHER_DEBUG, blanks trimmed, equals "1". Read afresh on every call.
bool IsDebugEnabled();
// Same rule as the switch, computed afresh.
bool IsLauncherLogsEnabled(PanelLogging panel);

}  // namespace corvane::logs
