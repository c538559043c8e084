/*
 * Finds the browser program, opens links through xdg-open, records the process's stop signals and
 * shows GTK dialogs for the browser window. Every dialog (the start-error box and the file
 * chooser) is queued to one detached thread that initialises GTK once and then runs the jobs in
 * order. The caller blocks until its job has run. Stop signals only set an atomic flag, which the
 * shell polls through stopRequested.
 */
#include "shell/browser/system.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "core/path_text.h"
#include "core/text.h"
#include "platform/env.h"
#include "platform/process.h"

namespace corvane::shell::browser {
namespace {

// The first of `names` that PATH has as an executable file.
std::optional<std::filesystem::path> onPath(std::initializer_list<const char*> names) {
  // Names are tried before folders, so an earlier name found anywhere beats a later name found
  // sooner: with PATH "/a:/b", chromium only in /b and google-chrome in /a, the result is
  // /b/chromium.
  const std::string path = platform::getEnv("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
  for (const char* name : names) {
    std::istringstream folders(path);
    for (std::string folder; std::getline(folders, folder, ':');) {
      if (folder.empty()) continue;
      const auto candidate = core::pathFromUtf8(folder) / name;
      // access with X_OK also passes searchable directories, so the regular-file check is what
      // keeps a folder of that name from matching.
      if (::access(candidate.c_str(), X_OK) == 0 && std::filesystem::is_regular_file(candidate))
        return candidate;
    }
  }
  return std::nullopt;
}

// GTK may be used by one thread of a process only: the file dialogs of the
// browser window all run on one thread of their own, made for the first.
// Without a display no dialog can be shown.
class DialogThread {
 public:
  static DialogThread& instance() {
    // Never deleted, because the detached thread keeps using this object's queue for the rest of
    // the process.
    static DialogThread* thread = new DialogThread;  // lives as long as the process
    return *thread;
  }

  FileChoice run(std::function<FileChoice()> dialog) {
    // The dialog thread passes in whether GTK started; without a display the dialog code never
    // runs and a failed choice is returned.
    std::packaged_task<FileChoice(bool)> task([dialog = std::move(dialog)](bool display) {
      return display ? dialog() : FileChoice{.failed = true};
    });
    auto answer = task.get_future();
    {
      std::lock_guard lock(mu_);
      jobs_.push_back(std::move(task));
    }
    changed_.notify_all();
    // Blocks the calling thread until the dialog thread has run this job, so the caller gets the
    // dialog's answer.
    return answer.get();
  }

 private:
  DialogThread() {
    std::thread([this] { loop(); }).detach();
  }

  void loop() {
    // GTK is initialised on this thread, so every GTK call made by the jobs stays on the thread
    // that initialised it.
    const bool display = gtk_init_check(nullptr, nullptr);
    for (;;) {
      std::packaged_task<FileChoice(bool)> job;
      {
        std::unique_lock lock(mu_);
        changed_.wait(lock, [&] { return !jobs_.empty(); });
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      // Runs outside the lock, so other threads can queue jobs while a dialog is open.
      job(display);
    }
  }

  std::mutex mu_;
  std::condition_variable changed_;
  std::deque<std::packaged_task<FileChoice(bool)>> jobs_;
};

std::atomic<bool> stopAsked{false};
static_assert(std::atomic<bool>::is_always_lock_free);  // set from a signal handler

}  // namespace

void watchStopRequests() {
  struct sigaction action {};
  action.sa_handler = +[](int) { stopAsked.store(true); };
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &action, nullptr);
}

bool stopRequested() { return stopAsked.load(); }

core::Result<std::filesystem::path> findBrowser() {
  // An empty value counts as unset. A set value that is not found fails outright and never falls
  // back to the usual names.
  if (const auto chosen = platform::getEnv("CORVANE_BROWSER"); chosen && !chosen->empty()) {
    const auto program = core::pathFromUtf8(*chosen);
    if (program.is_absolute() && ::access(program.c_str(), X_OK) == 0) return program;
    if (!program.is_absolute()) {
      if (auto found = onPath({chosen->c_str()})) return *found;
    }
    return core::fail("CORVANE_BROWSER aponta para um navegador que não existe: " + *chosen);
  }
  if (auto found =
          onPath({"chromium", "chromium-browser", "google-chrome", "google-chrome-stable"}))
    return *found;
  return core::fail(
      "nenhum navegador para a janela do launcher: instale o Chromium (pacote \"chromium\" da "
      "sua distribuição) ou o Google Chrome, ou aponte CORVANE_BROWSER para um deles");
}

core::Status openInDefaultBrowser(const std::string& url) {
  const auto opener = onPath({"xdg-open"});
  if (!opener) return core::fail("xdg-open não encontrado para abrir " + url);
  // Only starts xdg-open: its exit status is not awaited, so a link it fails to open is not
  // reported here.
  auto started = platform::startProcess({*opener, {url}});
  if (!started) return std::unexpected(started.error());
  return {};
}

void showStartError(const std::string& text) {
  DialogThread::instance().run([text] {
    GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                            GTK_BUTTONS_CLOSE, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(box), "Corvane Launcher");
    // Blocks the dialog thread until the box is closed, so showStartError returns only after the
    // player dismisses it.
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    return FileChoice{};
  });
}

// The window handle is ignored: the chooser opens with no parent window.
FileChoice chooseFile(platform::WindowHandle, const std::string& title,
                      const std::vector<FileFilter>& filters) {
  return DialogThread::instance().run([title, filters] {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, "Abrir", "Cancelar");
    for (const auto& f : filters) {
      GtkFileFilter* filter = gtk_file_filter_new();  // the chooser takes it
      gtk_file_filter_set_name(filter, f.name.c_str());
      for (const auto& p : f.patterns) gtk_file_filter_add_pattern(filter, p.c_str());
      gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
    }
    FileChoice chosen;
    // Cancelling leaves both the path and the failed flag unset.
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
      if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
        chosen.path = name;
        g_free(name);
      } else {
        chosen.failed = true;  // accepted, but not a local file
      }
    }
    g_object_unref(dialog);
    return chosen;
  });
}

}  // namespace corvane::shell::browser
