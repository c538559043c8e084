#pragma once
// The window shell: one window with an embedded web page, one bound object whose
// operations the page calls, and an event bus between page and back end.
//
// Two backends implement it: gtk/ (a GTK window with a WebKitGTK view) and
// headless/ (no window; calls and events as JSON lines over stdio). Back-end code
// sees only this header.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/assets.h"

namespace corvane::shell {

using Json = nlohmann::json;

struct Colour {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

// One operation of the bound object: the call's arguments (a JSON array) in, its
// result out. A thrown exception rejects the page's Promise with its text.
using Operation = std::function<Json(const Json& args)>;

struct BoundObject {
  std::string name;  // the page sees window.backend.<name>
  std::map<std::string, Operation, std::less<>> operations;
};

// What a second start of the program hands to the running one.
struct SecondInstanceData {
  std::vector<std::string> args;
  std::string workingFolder;
};

struct FileFilter {
  std::string name;                   // "Pacotes de atualização"
  std::vector<std::string> patterns;  // {"*.zip", "*.vpak"}
};

// What a file dialog gave: the chosen file; nothing, because the player
// cancelled it; or nothing, because it could not be shown (failed).
struct FileChoice {
  std::string path{};   // the chosen file, empty when none was
  bool failed = false;  // the dialog could not be shown, or ended without an answer
};

using EventListener = std::function<void(const Json& args)>;

// The shell's context: how the back end emits events and drives the window.
// Every member may be called from any thread; window operations run on the UI
// thread (the getters wait for it).
class Runtime {
 public:
  virtual ~Runtime() = default;

  // Sends an event to the page and to back-end listeners. `args` is a JSON array;
  // the page's listener receives its elements as arguments.
  virtual void emit(const std::string& name, Json args) = 0;
  // Back-end listener for an event from the page or the back end. Listeners run
  // on the shell's worker threads. Returns an id for off().
  virtual std::uint64_t on(const std::string& name, EventListener listener) = 0;
  virtual void off(std::uint64_t id) = 0;

  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void minimise() = 0;
  virtual void unminimise() = 0;
  virtual void setPosition(int x, int y) = 0;
  virtual std::pair<int, int> position() = 0;
  virtual void setSize(int width, int height) = 0;
  virtual std::pair<int, int> size() = 0;
  // 0 means "no limit" for the maximum.
  virtual void setMinSize(int width, int height) = 0;
  virtual void setMaxSize(int width, int height) = 0;
  virtual void quit() = 0;

  // Opens an http(s) address in the system browser; other schemes are refused.
  virtual void openURL(const std::string& url) = 0;
  // Blocks the calling worker until the player picks a file or cancels.
  virtual FileChoice openFileDialog(const std::string& title,
                                    const std::vector<FileFilter>& filters) = 0;
  // A line of the shell's own on standard error ("[shell] ...", "[shell] ERRO ...").
  virtual void logInfo(std::string_view message);
  virtual void logError(std::string_view message);
};

struct WindowOptions {
  std::string title;
  int width = 800;
  int height = 600;
  int minWidth = 0, minHeight = 0;
  int maxWidth = 0, maxHeight = 0;  // 0: not limited
  bool frameless = false;
  bool resizable = true;
  bool alwaysOnTop = false;
  // Showing the window also gives it the keyboard. Off: shown where it is,
  // the keyboard stays with whatever program has it (the player's game), and
  // the window gets it only when clicked.
  bool activateOnShow = true;
  Colour background;
};

struct AppOptions {
  WindowOptions window;
  const AssetTable* assets = nullptr;
  // Maps a requested asset path ("/index.html") to the one to serve.
  std::function<std::string(std::string_view path)> assetRequestHook;
  // Called once when the window exists, on the UI thread, before the page loads.
  std::function<void(Runtime&)> onStartup;
  // Called once when the window has closed, before run() returns.
  std::function<void()> onShutdown;
  // Empty: no single-instance lock.
  std::string singleInstanceID;
  // With a single-instance lock: a file (in the folder the process works on)
  // locked as well, so that two processes on one folder are refused even when
  // their per-user locks differ (two users, a sandboxed start). Empty: none.
  std::filesystem::path folderLockFile;
  std::function<void(const SecondInstanceData&)> onSecondInstance;
  BoundObject bound;
  // Where the browser window keeps its browser's private profile and its
  // opening file (browser backend): a folder only this user can read.
  std::filesystem::path browserProfile;
  // Lets WebKitWebDriver create and drive the view (gtk backend); opens the
  // browser's debugging port to WebDriver (browser backend).
  bool automation = false;
  // The web view's context menu and inspector (gtk backend).
  bool devTools = false;
};

}  // namespace corvane::shell
