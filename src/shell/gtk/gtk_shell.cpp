// The window backend: a GTK 3 window holding one WebKitGTK view.
//
// Threads: GTK and WebKit are touched only on the thread that runs the event loop
// (the "UI thread"). Page calls and back-end event listeners run on the worker
// pool; anything they do to the window is posted back to the UI thread.
#include "shell/gtk/gtk_shell.h"
#include "shell/window.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "core/text.h"
#include "shell/bridge.h"
#include "shell/event_bus.h"
#include "shell/single_instance.h"
#include "shell/worker_pool.h"

namespace corvane::shell::gtk {
namespace {

constexpr const char* kScheme = "app";
constexpr const char* kStartPage = "app://ui/index.html";
// Must match the detail in the "script-message-with-reply-received::corvane" signal connected in
// createWindow, or page messages never reach onMessage.
constexpr const char* kMessageHandler = "corvane";
// applyGeometry uses this as the maximum of an axis that has no maximum of its own while the other
// axis has one.
constexpr int kUnlimited = 32767;

// Owns one GObject reference: released on every way out.
template <class T>
struct GObjectUnref {
  void operator()(T* p) const noexcept {
    if (p != nullptr) g_object_unref(p);
  }
};
template <class T>
using GRef = std::unique_ptr<T, GObjectUnref<T>>;

// Boxes a std::function so it can travel through a gpointer; runUiCall runs it once, guarded, and
// freeUiCall deletes the box afterwards.
struct UiCall {
  std::function<void()> fn;
};
gboolean runUiCall(gpointer p) {
  core::runGuarded("ui-call", static_cast<UiCall*>(p)->fn);
  return G_SOURCE_REMOVE;
}
void freeUiCall(gpointer p) { delete static_cast<UiCall*>(p); }

// Ends the event loop; harmless when it has ended already.
void quitLoop() {
  // Signals, the window's destroy handler, the view's close signal and quit() may all ask;
  // gtk_main_quit is called only while gtk_main is running.
  if (gtk_main_level() > 0) gtk_main_quit();
}

// Anything missing or not a number reads as 0: for args [10, "a"], intAt(args, 0) is 10 and
// intAt(args, 1) is 0.
int intAt(const Json& args, std::size_t i) {
  return args.is_array() && i < args.size() && args[i].is_number() ? args[i].get<int>() : 0;
}

class GtkShell final : public Runtime {
 public:
  // Only a reference is kept, so the options must outlive the shell; run() below builds the shell
  // inside the caller's scope for that reason.
  explicit GtkShell(const AppOptions& options) : opt_(options) {}

  core::Status run() {
    if (!gtk_init_check(nullptr, nullptr)) {
      return core::fail("não foi possível abrir a tela (DISPLAY não definido?)");
    }
    // Recorded before anything can call onUIWait, which compares against it to run work directly
    // on this thread instead of waiting on itself.
    uiThread_ = std::this_thread::get_id();
    running_ = true;
    // A polite stop (session end, `kill`) closes the window the normal way, so
    // that the shutdown hook runs.
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
      // GLib delivers the signal on the main loop, not in signal context; G_SOURCE_CONTINUE keeps
      // the source, so a repeated signal calls quitLoop again, which does nothing once the loop
      // has ended.
      g_unix_signal_add(
          sig,
          +[](gpointer) -> gboolean {
            quitLoop();
            return G_SOURCE_CONTINUE;
          },
          nullptr);
    }
    createWindow();

    // Runs on the UI thread before the loop; show() during it only clears hiddenDuringStartup_,
    // and hide() sets it, so the window appears below unless start-up hid it.
    if (opt_.onStartup) core::runGuarded("startup", [&] { opt_.onStartup(*this); });
    startupDone_ = true;
    if (!hiddenDuringStartup_) gtk_widget_show_all(window_);
    webkit_web_view_load_uri(view_, kStartPage);

    gtk_main();

    // The shutdown: no new calls; the back end's hook (it ends the work in
    // flight, calls included: the page that waits for their answers is gone,
    // unlike the reader of the headless shell, which lets them finish first);
    // the calls already accepted answered; then the window goes.
    running_ = false;
    if (opt_.onShutdown) core::runGuarded("shutdown", opt_.onShutdown);
    pool_.stop();
    // window_ is already null when the user closed the window, since the destroy handler clears
    // it.
    if (window_) gtk_widget_destroy(window_);
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    context_.reset();
    return {};
  }

  // --- Runtime -----------------------------------------------------------------

  void emit(const std::string& name, Json args) override {
    // A single value becomes a one-element array: emit("x", 5) sends [5] to both the back-end
    // listeners and the page.
    if (!args.is_array()) args = Json::array({std::move(args)});
    bus_.dispatch(pool_, name, args);
    // The name is dumped as a JSON string, which is also a valid JS string literal; replace keeps
    // invalid UTF-8 from throwing.
    std::string script = "window.runtime&&window.runtime.__dispatch(" + Json(name).dump() + "," +
                         args.dump(-1, ' ', false, Json::error_handler_t::replace) + ")";
    // pageReady_ and pending_ are touched only on the UI thread, so the choice between running and
    // queueing is made there.
    onUI([this, script = std::move(script)] {
      if (pageReady_) {
        evaluate(script);
      } else {
        pending_.push_back(script);  // delivered once the page says it is ready
      }
    });
  }

  std::uint64_t on(const std::string& name, EventListener listener) override {
    return bus_.on(name, std::move(listener));
  }
  void off(std::uint64_t id) override { bus_.off(id); }

  // With activateOnShow the window is shown and presented each time; without it an already visible
  // window is left alone and never raised.
  void show() override {
    withWindow([this](GtkWindow* w) {
      hiddenDuringStartup_ = false;
      if (!startupDone_) return;  // shown when start-up ends
      if (opt_.window.activateOnShow) {
        gtk_widget_show_all(GTK_WIDGET(w));
        gtk_window_present(w);
      } else if (!gtk_widget_get_visible(GTK_WIDGET(w))) {
        gtk_widget_show_all(GTK_WIDGET(w));
      }
    });
  }
  void hide() override {
    withWindow([this](GtkWindow* w) {
      if (!startupDone_) hiddenDuringStartup_ = true;
      gtk_widget_hide(GTK_WIDGET(w));
    });
  }
  void minimise() override {
    withWindow([](GtkWindow* w) { gtk_window_iconify(w); });
  }
  void unminimise() override {
    withWindow([](GtkWindow* w) {
      gtk_window_deiconify(w);
      gtk_window_present(w);
    });
  }
  void setPosition(int x, int y) override {
    withWindow([x, y](GtkWindow* w) { gtk_window_move(w, x, y); });
  }
  // Returns {0, 0} when the window is gone or the loop has ended; size() below follows the same
  // rule.
  std::pair<int, int> position() override {
    return onUIWait<std::pair<int, int>>(
        [this] {
          int x = 0, y = 0;
          if (window_) gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
          return std::pair{x, y};
        },
        {0, 0});
  }
  void setSize(int width, int height) override {
    withWindow([width, height](GtkWindow* w) { gtk_window_resize(w, width, height); });
  }
  std::pair<int, int> size() override {
    return onUIWait<std::pair<int, int>>(
        [this] {
          int w = 0, h = 0;
          if (window_) gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
          return std::pair{w, h};
        },
        {0, 0});
  }
  // The new pair is stored and all four limits are applied together, so setting the minimum keeps
  // any maximum in force.
  void setMinSize(int width, int height) override {
    withWindow([this, width, height](GtkWindow*) {
      minW_ = width;
      minH_ = height;
      applyGeometry();
    });
  }
  void setMaxSize(int width, int height) override {
    withWindow([this, width, height](GtkWindow*) {
      maxW_ = width;
      maxH_ = height;
      applyGeometry();
    });
  }
  void quit() override { onUI(quitLoop); }

  // The address is checked on the calling thread; only an accepted one is posted to the UI thread,
  // where the window parents the launch.
  void openURL(const std::string& url) override {
    if (!isWebAddress(url)) {
      logError("endereço recusado (apenas http e https): " + url);
      return;
    }
    withWindow([this, url](GtkWindow* w) {
      GError* err = nullptr;
      if (!gtk_show_uri_on_window(w, url.c_str(), GDK_CURRENT_TIME, &err)) {
        logError(std::string("abrir endereço: ") + (err ? err->message : "?"));
        g_clear_error(&err);
      }
    });
  }

  FileChoice openFileDialog(const std::string& title,
                            const std::vector<FileFilter>& filters) override {
    // The call may give up waiting (the loop ended) while the dialog's turn is
    // still queued: the queued work owns copies of what it reads.
    return onUIWait<FileChoice>(
        [this, title, filters] {
          GRef<GtkFileChooserNative> dialog(
              gtk_file_chooser_native_new(title.c_str(), window_ ? GTK_WINDOW(window_) : nullptr,
                                          GTK_FILE_CHOOSER_ACTION_OPEN, "Abrir", "Cancelar"));
          for (const auto& f : filters) {
            GtkFileFilter* filter = gtk_file_filter_new();  // the chooser takes it
            gtk_file_filter_set_name(filter, f.name.c_str());
            for (const auto& p : f.patterns) gtk_file_filter_add_pattern(filter, p.c_str());
            gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog.get()), filter);
          }
          FileChoice chosen;
          // gtk_native_dialog_run blocks in its own loop until the player answers; any response
          // other than accept returns chosen as default-constructed, with no path.
          if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog.get())) == GTK_RESPONSE_ACCEPT) {
            if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog.get()))) {
              chosen.path = name;
              g_free(name);
            } else {
              chosen.failed = true;  // accepted, but not a local file
            }
          }
          return chosen;
        },
        FileChoice{.failed = true});
  }

 private:
  // --- threads -------------------------------------------------------------------

  void onUI(std::function<void()> fn) {
    // The default main context runs the call on the UI thread; GLib frees the box through
    // freeUiCall. Called from the UI thread itself, GLib may run it at once.
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, runUiCall, new UiCall{std::move(fn)},
                               freeUiCall);
  }

  // onUI() for window operations, skipped once the window is gone.
  void withWindow(std::function<void(GtkWindow*)> fn) {
    // window_ is checked when the call runs on the UI thread, not when it is posted, so a window
    // destroyed in between is skipped.
    onUI([this, fn = std::move(fn)] {
      if (window_) fn(GTK_WINDOW(window_));
    });
  }

  // Runs `fn` on the UI thread and waits for its value; `fallback` once the event
  // loop has ended (nothing would run it any more).
  template <class T>
  T onUIWait(std::function<T()> fn, T fallback) {
    // Waiting here on the UI thread would block the very loop that has to run fn, so it runs
    // directly.
    if (std::this_thread::get_id() == uiThread_) return fn();
    if (!running_) return fallback;
    // The promise is shared with the posted job, which may run after this call has given up and
    // returned its fallback.
    auto done = std::make_shared<std::promise<T>>();
    auto result = done->get_future();
    onUI([fn = std::move(fn), done] { done->set_value(fn()); });
    while (result.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
      if (!running_) return fallback;
    }
    return result.get();
  }

  // --- window and view -----------------------------------------------------------

  void createWindow() {
    const WindowOptions& w = opt_.window;
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), w.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), w.width, w.height);
    gtk_window_set_decorated(GTK_WINDOW(window_), !w.frameless);
    // GTK sizes a window that it may not resize to its content's natural size,
    // and a web view's never drops below the view it has: such a window can grow
    // but never shrink when the program resizes it (the quick bar collapsing).
    // So GTK may resize every window, and one the user may not resize is held by
    // its limits: its own, or without any, its first size.
    gtk_window_set_resizable(GTK_WINDOW(window_), TRUE);
    gtk_window_set_keep_above(GTK_WINDOW(window_), w.alwaysOnTop);
    gtk_window_set_focus_on_map(GTK_WINDOW(window_), w.activateOnShow);
    minW_ = w.minWidth, minH_ = w.minHeight, maxW_ = w.maxWidth, maxH_ = w.maxHeight;
    // A fixed window with no limits of its own is pinned to its first size: an 800×600 window gets
    // min and max 800×600.
    if (!w.resizable && minW_ == 0 && minH_ == 0 && maxW_ == 0 && maxH_ == 0) {
      minW_ = maxW_ = w.width;
      minH_ = maxH_ = w.height;
    }
    applyGeometry();

    // The window's colour shows until the page paints. Both windows are opaque, so
    // only the colour's red, green and blue are used.
    const std::string css = "window { background-color: rgb(" + std::to_string(w.background.r) +
                            "," + std::to_string(w.background.g) + "," +
                            std::to_string(w.background.b) + "); }";
    // The GRef drops only this reference; the style context holds its own for the window's life.
    GRef<GtkCssProvider> provider(gtk_css_provider_new());
    gtk_css_provider_load_from_data(provider.get(), css.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window_),
                                   GTK_STYLE_PROVIDER(provider.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // Clearing window_ here makes withWindow, onUIWait's lambdas and run()'s cleanup skip a window
    // that is gone; closing the window ends the loop.
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                       static_cast<GtkShell*>(self)->window_ = nullptr;
                       quitLoop();
                     }),
                     this);

    // A context of its own, so the app: scheme handler is registered on it before any view is
    // built over it.
    context_.reset(webkit_web_context_new());
    webkit_web_context_register_uri_scheme(context_.get(), kScheme, &GtkShell::onAsset, this,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
    // Only with automation on; the session's create-web-view handler in onAutomationStarted hands
    // back this one view rather than making another.
    if (opt_.automation) {
      webkit_web_context_set_automation_allowed(context_.get(), TRUE);
      g_signal_connect(context_.get(), "automation-started",
                       G_CALLBACK(&GtkShell::onAutomationStarted), this);
    }

    GRef<WebKitUserContentManager> content(webkit_user_content_manager_new());
    webkit_user_content_manager_register_script_message_handler_with_reply(
        content.get(), kMessageHandler, nullptr);
    g_signal_connect(content.get(), "script-message-with-reply-received::corvane",
                     G_CALLBACK(&GtkShell::onMessage), this);
    // Injected at document start in the top frame only, so the runtime exists before any page
    // script runs; the manager keeps its own reference, hence the unref.
    WebKitUserScript* script = webkit_user_script_new(
        pageRuntimeScript(opt_.bound).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content.get(), script);
    webkit_user_script_unref(script);

    view_ = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), "user-content-manager", content.get(),
        "is-controlled-by-automation", opt_.automation ? TRUE : FALSE, nullptr));
    // Alpha is fixed at 1.0, matching the window's colour above, so the view shows an opaque
    // colour until the page paints.
    const GdkRGBA bg{w.background.r / 255.0, w.background.g / 255.0, w.background.b / 255.0, 1.0};
    webkit_web_view_set_background_color(view_, &bg);
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(settings, opt_.devTools);
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);

    g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkShell::onLoadChanged), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkShell::onDecidePolicy), this);
    g_signal_connect(view_, "context-menu", G_CALLBACK(&GtkShell::onContextMenu), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&GtkShell::onWebProcessGone),
                     this);
    // The page closing itself ends the loop just as closing the window does.
    g_signal_connect(view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer) { quitLoop(); }),
                     nullptr);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_realize(window_);
  }

  // With no limits set, hints stays 0 and a null geometry clears earlier limits; min 0×0 with max
  // 1024×0 gives a max hint of 1024×32767.
  void applyGeometry() {
    GdkGeometry g{};
    int hints = 0;
    if (minW_ > 0 || minH_ > 0) {
      g.min_width = minW_;
      g.min_height = minH_;
      hints |= GDK_HINT_MIN_SIZE;
    }
    if (maxW_ > 0 || maxH_ > 0) {
      g.max_width = maxW_ > 0 ? maxW_ : kUnlimited;
      g.max_height = maxH_ > 0 ? maxH_ : kUnlimited;
      hints |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, hints ? &g : nullptr,
                                  static_cast<GdkWindowHints>(hints));
  }

  // Fire and forget: no callback is given, so the script's result and any error are dropped.
  void evaluate(const std::string& script) {
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  }

  // --- WebKit callbacks (UI thread) ------------------------------------------------

  // GLib and WebKit call these; nothing thrown in them may unwind into C.
  static void onAsset(WebKitURISchemeRequest* request, gpointer self) {
    // When serving throws, the request is still finished with an error, so the page's load is not
    // left waiting.
    if (!core::runGuarded("asset", [&] { static_cast<GtkShell*>(self)->serveAsset(request); })) {
      GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "falha interna");
      webkit_uri_scheme_request_finish_error(request, err);
      g_error_free(err);
    }
  }

  void serveAsset(WebKitURISchemeRequest* request) {
    // app://ui/<path>: the fixed host keeps the file name out of the host part.
    std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    uri.remove_prefix(std::min(uri.size(), std::string_view("app://").size()));
    const auto slash = uri.find('/');
    const std::string_view host = uri.substr(0, slash);
    std::string path = slash == std::string_view::npos ? "/" : std::string(uri.substr(slash));
    if (const auto cut = path.find_first_of("?#"); cut != std::string::npos) path.resize(cut);
    // "%20" becomes a space; when unescaping fails, path keeps its escaped form.
    if (char* unescaped = g_uri_unescape_string(path.c_str(), nullptr)) {
      path = unescaped;
      g_free(unescaped);
    }
    // The hook sees the decoded path without query or fragment, and its answer is what is looked
    // up.
    if (opt_.assetRequestHook) path = opt_.assetRequestHook(path);
    std::optional<EmbeddedFile> file;
    // Any host other than "ui" gets 404 even when the path exists.
    if (host == "ui" && opt_.assets) file = opt_.assets->find(path);

    GRef<GInputStream> stream;
    GRef<WebKitURISchemeResponse> response;
    if (file) {
      // No free function is given: the stream reads the embedded bytes in place.
      stream.reset(g_memory_input_stream_new_from_data(file->data, static_cast<gssize>(file->size),
                                                       nullptr));
      response.reset(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(file->size)));
      std::string type(mimeTypeFor(file->path));
      if (type.starts_with("text/") || type == "application/json") type += "; charset=utf-8";
      webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
      webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    } else {
      // sizeof minus 1 leaves the terminating NUL out of the body.
      static constexpr char kNotFound[] = "not found";
      stream.reset(g_memory_input_stream_new_from_data(kNotFound, sizeof kNotFound - 1, nullptr));
      response.reset(webkit_uri_scheme_response_new(stream.get(), sizeof kNotFound - 1));
      webkit_uri_scheme_response_set_content_type(response.get(), "text/plain");
      webkit_uri_scheme_response_set_status(response.get(), 404, "Not Found");
    }
    webkit_uri_scheme_request_finish_with_response(request, response.get());
  }

  static gboolean onMessage(WebKitUserContentManager*, JSCValue* value,
                            WebKitScriptMessageReply* reply, gpointer self) {
    // A message the handler could not deal with still gets its answer: the
    // page's Promise is rejected, never left pending.
    if (!core::runGuarded("page-message",
                          [&] { static_cast<GtkShell*>(self)->handleMessage(value, reply); })) {
      webkit_script_message_reply_return_error_message(reply, "falha interna");
    }
    // TRUE tells WebKit the reply is taken care of; for page calls it is sent later from
    // startCall's UI job.
    return TRUE;
  }

  void handleMessage(JSCValue* value, WebKitScriptMessageReply* reply) {
    Json msg;
    if (char* text = jsc_value_to_json(value, 0)) {
      // allow_exceptions is false, so bad JSON yields a discarded value instead of throwing; msg
      // stays null when no JSON text came back.
      msg = Json::parse(text, nullptr, false);
      g_free(text);
    }
    auto read = readPageMessage(msg);
    if (!read) {
      webkit_script_message_reply_return_error_message(reply, read.error().c_str());
      return;
    }
    PageMessage& m = *read;
    JSCContext* js = jsc_value_get_context(value);
    switch (m.kind) {
      case PageMessage::Kind::Call:
        startCall(m.object, m.method, std::move(m.args), value, reply);
        return;
      case PageMessage::Kind::Emit:
        bus_.dispatch(pool_, m.name, m.args);
        returnJson(reply, js, nullptr);
        return;
      case PageMessage::Kind::Window:
        // drag needs GTK's move-drag with button 1 at the page's x and y; the operation still goes
        // through runWindowOperation, whose result is the reply.
        if (m.op == "drag") {
          withWindow([x = intAt(m.args, 0), y = intAt(m.args, 1)](GtkWindow* w) {
            gtk_window_begin_move_drag(w, 1, x, y, GDK_CURRENT_TIME);
          });
        }
        returnJson(reply, js, runWindowOperation(*this, m.op, m.args));
        return;
      case PageMessage::Kind::Log:
        if (m.error) {
          logError(m.message);
        } else {
          logInfo(m.message);
        }
        returnJson(reply, js, nullptr);
        return;
      case PageMessage::Kind::Ready:
        // Scripts queued by emit while the page loaded run now, in the order they were emitted.
        pageReady_ = true;
        for (const auto& script : pending_) evaluate(script);
        pending_.clear();
        returnJson(reply, js, nullptr);
        return;
    }
  }

  // A page call runs on the pool; its answer comes back to the UI thread.
  void startCall(const std::string& object, const std::string& method, Json args, JSCValue* value,
                 WebKitScriptMessageReply* reply) {
    if (object != opt_.bound.name) {
      webkit_script_message_reply_return_error_message(reply,
                                                       ("objeto desconhecido: " + object).c_str());
      return;
    }
    // The context and reply are referenced for the job's life and released on the UI thread after
    // answering, or at once when the pool refuses the job.
    JSCContext* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
    webkit_script_message_reply_ref(reply);
    const bool queued = pool_.submit([this, method, args = std::move(args), js, reply] {
      // invoke runs on a worker; the answer goes back through onUI because WebKit objects are used
      // on the UI thread only.
      auto outcome = std::make_shared<CallOutcome>(invoke(opt_.bound, method, args));
      onUI([outcome, js, reply] {
        if (outcome->ok) {
          returnJson(reply, js, outcome->result);
        } else {
          webkit_script_message_reply_return_error_message(reply, outcome->error.c_str());
        }
        webkit_script_message_reply_unref(reply);
        g_object_unref(js);
      });
    });
    if (!queued) {
      webkit_script_message_reply_return_error_message(reply, "o launcher está ocupado");
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    }
  }

  static void returnJson(WebKitScriptMessageReply* reply, JSCContext* js, const Json& result) {
    const std::string text = result.dump(-1, ' ', false, Json::error_handler_t::replace);
    // A null result dumps as "null" and reaches the page as JS null; when the text cannot be made
    // a JS value, the page gets an error instead.
    GRef<JSCValue> v(jsc_value_new_from_json(js, text.c_str()));
    if (!v) {
      webkit_script_message_reply_return_error_message(reply, "resultado inválido");
      return;
    }
    webkit_script_message_reply_return_value(reply, v.get());
  }

  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    // Any new load clears pageReady_, so events emitted until the page posts Ready again wait in
    // pending_.
    if (event == WEBKIT_LOAD_STARTED) static_cast<GtkShell*>(self)->pageReady_ = false;
  }

  // The view shows our own pages only; web addresses open in the system browser.
  static gboolean onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self) {
    // When decidePolicy throws, the navigation is ignored and TRUE still marks it as decided.
    gboolean handled = TRUE;
    if (!core::runGuarded("navigation",
                          [&] { handled = decidePolicy(view, decision, type, self); })) {
      webkit_policy_decision_ignore(decision);
    }
    return handled;
  }

  static gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                               WebKitPolicyDecisionType type, gpointer self) {
    // FALSE leaves response decisions to WebKit's default handling.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string_view u = uri ? uri : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && u.starts_with("app://"))
      return FALSE;
    // A web address opens in the system browser only when the user clicked; one started by script
    // is dropped like any other address.
    if (isWebAddress(u) && webkit_navigation_action_is_user_gesture(action)) {
      static_cast<GtkShell*>(self)->openURL(std::string(u));
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static gboolean onContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                gpointer self) {
    // Returning TRUE suppresses the menu, so it appears only with developer tools on.
    return static_cast<GtkShell*>(self)->opt_.devTools ? FALSE : TRUE;
  }

  static void onWebProcessGone(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    shell->logError(reason == WEBKIT_WEB_PROCESS_CRASHED
                        ? "o processo da página falhou; recarregando"
                        : "o processo da página foi encerrado; recarregando");
    // The load resets pageReady_ through onLoadChanged, so events emitted meanwhile queue until
    // the new page is ready.
    webkit_web_view_load_uri(view, kStartPage);
  }

  static void onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session,
                                  gpointer self) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "corvane-launcher");
    webkit_application_info_set_version(info, 0, 1, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    // The session drives the existing view instead of getting a new one.
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession*, gpointer s) -> WebKitWebView* {
                       return static_cast<GtkShell*>(s)->view_;
                     }),
                     self);
  }

  const AppOptions& opt_;
  std::thread::id uiThread_;
  // Atomic because workers read it in onUIWait while the UI thread sets it.
  std::atomic<bool> running_{false};
  WorkerPool pool_{8, 4096};
  EventBus bus_;

  // UI thread only.
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GRef<WebKitWebContext> context_;
  bool startupDone_ = false;
  bool hiddenDuringStartup_ = false;
  bool pageReady_ = false;
  std::vector<std::string> pending_;
  // 0 means no limit on that side; createWindow and setMinSize/setMaxSize write them,
  // applyGeometry reads all four.
  int minW_ = 0, minH_ = 0, maxW_ = 0, maxH_ = 0;
};

}  // namespace

core::Status run(const AppOptions& options, const SecondInstanceData& self) {
  return runAsFirstInstance(options, self, [&] {
    // The shell is built only inside the callback given to runAsFirstInstance.
    GtkShell shell(options);
    return shell.run();
  });
}

}  // namespace corvane::shell::gtk

namespace corvane::shell {

core::Status runWindow(const AppOptions& options, const SecondInstanceData& self) {
  return gtk::run(options, self);
}

// Runs with an empty SecondInstanceData.
core::Status runBarWindow(const AppOptions& options) { return gtk::run(options, {}); }

}  // namespace corvane::shell
