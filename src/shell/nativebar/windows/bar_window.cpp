// The quick bar's window on Windows: a tool window that is never activated
// (WS_EX_NOACTIVATE, MA_NOACTIVATE on click), so that the game the player types
// in keeps the keyboard when the bar shows and when it is clicked. The row is
// drawn with GDI+ (antialiased shapes, the class icons decoded from the
// embedded PNGs) into one off-screen bitmap per paint.
#include <windows.h>
// After windows.h: the COM interfaces GDI+ needs (windows.h leaves them out
// with WIN32_LEAN_AND_MEAN), then GDI+ and the common controls.
#include <objidl.h>
// Kept apart from the block above so that sorting never puts GDI+ first.
#include <commctrl.h>
#include <gdiplus.h>
#include <shlwapi.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/windows/wide.h"
#include "shell/event_bus.h"
#include "shell/nativebar/bar.h"
#include "shell/window.h"
#include "shell/worker_pool.h"

namespace corvane::shell {

namespace nativebar {
namespace {

namespace gp = Gdiplus;
using platform::win::widen;

constexpr wchar_t kClassName[] = L"CorvaneQuickBar";
constexpr UINT kRunOnUi = WM_APP + 1;  // lParam: std::function<void()>*
constexpr UINT_PTR kStateTimer = 1;
constexpr UINT_PTR kPositionTimer = 2;

// The bar's palette: the launcher's dark calm colours, one warm accent.
const gp::Color kSurfaceTop(255, 0x1d, 0x20, 0x29);
const gp::Color kSurfaceBottom(255, 0x13, 0x15, 0x1b);
const gp::Color kHairline(15, 255, 255, 255);
const gp::Color kHighlight(13, 255, 255, 255);
const gp::Color kSlotFill(255, 0x23, 0x27, 0x34);
const gp::Color kSlotRing(18, 255, 255, 255);
const gp::Color kText(255, 0xec, 0xe5, 0xd3);
const gp::Color kMuted(255, 0x8e, 0x97, 0xa8);
const gp::Color kAccent(255, 0xe3, 0xa4, 0x46);
const gp::Color kAccentInk(255, 0x1b, 0x14, 0x08);
const gp::Color kKeyBack(204, 8, 9, 13);
const gp::Color kControlFill(13, 255, 255, 255);
const gp::Color kControlHover(28, 255, 255, 255);
const gp::Color kDangerFill(71, 214, 84, 70);
const gp::Color kDangerText(255, 0xff, 0xd9, 0xd3);

void roundedRect(gp::GraphicsPath& path, gp::RectF r, gp::REAL radius) {
  const gp::REAL d = radius * 2;
  path.AddArc(r.X, r.Y, d, d, 180, 90);
  path.AddArc(r.X + r.Width - d, r.Y, d, d, 270, 90);
  path.AddArc(r.X + r.Width - d, r.Y + r.Height - d, d, d, 0, 90);
  path.AddArc(r.X, r.Y + r.Height - d, d, d, 90, 90);
  path.CloseFigure();
}

void fillRounded(gp::Graphics& g, const gp::Brush& brush, gp::RectF r, gp::REAL radius) {
  gp::GraphicsPath path;
  roundedRect(path, r, radius);
  g.FillPath(&brush, &path);
}

void strokeRounded(gp::Graphics& g, const gp::Pen& pen, gp::RectF r, gp::REAL radius) {
  gp::GraphicsPath path;
  roundedRect(path, r, radius);
  g.DrawPath(&pen, &path);
}

gp::RectF rectF(const Rect& r) {
  return {static_cast<gp::REAL>(r.x), static_cast<gp::REAL>(r.y), static_cast<gp::REAL>(r.w),
          static_cast<gp::REAL>(r.h)};
}

gp::RectF inset(gp::RectF r, gp::REAL by) {
  return {r.X + by, r.Y + by, r.Width - 2 * by, r.Height - 2 * by};
}

// The icons a little muted until they are hovered or active: CSS's
// saturate(0.82) brightness(0.88), as a colour matrix.
gp::ColorMatrix mutedMatrix() {
  constexpr gp::REAL s = 0.82F, b = 0.88F;
  const gp::REAL m[3][3] = {
      {0.213F + 0.787F * s, 0.213F - 0.213F * s, 0.213F - 0.213F * s},
      {0.715F - 0.715F * s, 0.715F + 0.285F * s, 0.715F - 0.715F * s},
      {0.072F - 0.072F * s, 0.072F - 0.072F * s, 0.072F + 0.928F * s},
  };
  gp::ColorMatrix cm{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) cm.m[i][j] = m[i][j] * b;
  }
  cm.m[3][3] = 1;
  cm.m[4][4] = 1;
  return cm;
}

// The first family of the list this system has: Windows' own, then those a
// Wine prefix finds among the host's fonts. None: the digits are left out.
std::unique_ptr<gp::FontFamily> uiFontFamily() {
  for (const wchar_t* name :
       {L"Segoe UI", L"Tahoma", L"Arial", L"DejaVu Sans", L"Liberation Sans"}) {
    auto f = std::make_unique<gp::FontFamily>(name);
    if (f->GetLastStatus() == gp::Ok && f->IsAvailable()) return f;
  }
  return nullptr;
}

// A decoded PNG of the page's files, copied out of its stream (GDI+ reads an
// image's stream lazily, for as long as the image lives).
std::unique_ptr<gp::Bitmap> decodePng(const AssetTable& assets, const std::string& path) {
  const auto file = assets.find(path);
  if (!file) return nullptr;
  IStream* stream = SHCreateMemStream(file->data, static_cast<UINT>(file->size));
  if (stream == nullptr) return nullptr;
  std::unique_ptr<gp::Bitmap> out;
  {
    gp::Bitmap decoded(stream);
    if (decoded.GetLastStatus() == gp::Ok) {
      const int w = static_cast<int>(decoded.GetWidth());
      const int h = static_cast<int>(decoded.GetHeight());
      out = std::make_unique<gp::Bitmap>(w, h, PixelFormat32bppPARGB);
      gp::Graphics g(out.get());
      g.DrawImage(&decoded, 0, 0, w, h);
    }
  }
  stream->Release();
  return out;
}

// The window, its runtime for the shell's users (QuickBarApp sizes, places,
// shows and hides it, and quits it when the launcher is gone) and the
// controller that runs the bar.
class BarWindow final : public Runtime {
 public:
  explicit BarWindow(const AppOptions& options) : opt_(options) {}
  ~BarWindow() override {
    if (tooltip_ != nullptr) DestroyWindow(tooltip_);
  }
  BarWindow(const BarWindow&) = delete;
  BarWindow& operator=(const BarWindow&) = delete;

  core::Status run();

  // Runtime
  void emit(const std::string& name, Json args) override { bus_.dispatch(pool_, name, args); }
  std::uint64_t on(const std::string& name, EventListener listener) override {
    return bus_.on(name, std::move(listener));
  }
  void off(std::uint64_t id) override { bus_.off(id); }
  void show() override {
    onUi([&] { ShowWindow(hwnd_, SW_SHOWNOACTIVATE); });
  }
  void hide() override {
    onUi([&] { ShowWindow(hwnd_, SW_HIDE); });
  }
  void minimise() override {
    onUi([&] { ShowWindow(hwnd_, SW_SHOWMINNOACTIVE); });
  }
  void unminimise() override {
    onUi([&] { ShowWindow(hwnd_, SW_SHOWNOACTIVATE); });
  }
  void setPosition(int x, int y) override {
    onUi([&] {
      SetWindowPos(hwnd_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    });
  }
  std::pair<int, int> position() override {
    std::pair<int, int> p;
    onUi([&] {
      RECT r{};
      GetWindowRect(hwnd_, &r);
      p = {r.left, r.top};
    });
    return p;
  }
  void setSize(int width, int height) override {
    onUi([&] {
      width = std::max(width, minW_);
      height = std::max(height, minH_);
      if (maxW_ > 0) width = std::min(width, maxW_);
      if (maxH_ > 0) height = std::min(height, maxH_);
      logicalW_ = std::max(width, 1);
      logicalH_ = std::max(height, 1);
      SetWindowPos(hwnd_, nullptr, 0, 0, physical(logicalW_), physical(logicalH_),
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      InvalidateRect(hwnd_, nullptr, FALSE);
    });
  }
  std::pair<int, int> size() override {
    std::pair<int, int> s;
    onUi([&] { s = {logicalW_, logicalH_}; });
    return s;
  }
  void setMinSize(int width, int height) override {
    onUi([&] {
      minW_ = width;
      minH_ = height;
    });
  }
  void setMaxSize(int width, int height) override {
    onUi([&] {
      maxW_ = width;
      maxH_ = height;
    });
  }
  void quit() override {
    if (hwnd_ != nullptr) PostMessageW(hwnd_, WM_CLOSE, 0, 0);
  }
  void openURL(const std::string&) override { logError("a barra não abre endereços"); }
  // The bar asks for no file.
  FileChoice openFileDialog(const std::string&, const std::vector<FileFilter>&) override {
    return {.failed = true};
  }

 private:
  static LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

  // Runs `fn` on the window's thread: at once there, otherwise sent to it
  // and waited for. Before the window exists and after it is gone, nothing runs.
  void onUi(const std::function<void()>& fn) {
    if (GetCurrentThreadId() == uiThread_) {
      if (hwnd_ != nullptr) fn();
      return;
    }
    if (hwnd_ != nullptr) {
      SendMessageW(hwnd_, kRunOnUi, 0, reinterpret_cast<LPARAM>(&fn));
    }
  }

  int physical(int logical) const {
    return static_cast<int>(std::lround(static_cast<double>(logical) * scale_));
  }
  Rect onScreen(const Rect& r) const {
    return {physical(r.x), physical(r.y), physical(r.x + r.w) - physical(r.x),
            physical(r.y + r.h) - physical(r.y)};
  }
  int logicalOf(int px) const { return static_cast<int>(std::floor(px / scale_)); }

  void createTooltip();
  void updateTooltips();
  void paint(HDC dc);
  void draw(gp::Graphics& g);
  void drawGrip(gp::Graphics& g);
  void drawSlot(gp::Graphics& g, std::size_t index, const Rect& r);
  void drawControl(gp::Graphics& g, const Rect& r, bool close, bool hovered, bool accent);
  gp::Bitmap* icon(const std::string& name);
  void setHover(Hit hit);

  const AppOptions& opt_;
  std::atomic<HWND> hwnd_ = nullptr;  // quit() comes from any thread
  HWND tooltip_ = nullptr;
  DWORD uiThread_ = GetCurrentThreadId();
  double scale_ = 1.0;
  int logicalW_ = 0, logicalH_ = 0;
  int minW_ = 0, minH_ = 0, maxW_ = 0, maxH_ = 0;

  WorkerPool pool_{1, 256};  // the bound object's writes and focus requests, in order
  EventBus bus_;
  std::unique_ptr<BarController> bar_;

  std::unique_ptr<gp::FontFamily> font_;
  std::map<std::string, std::unique_ptr<gp::Bitmap>, std::less<>> icons_;

  Hit hover_;
  Hit pressed_;
  bool tracking_ = false;
  bool dragging_ = false;
  POINT dragCursor_{};
  POINT dragWindow_{};
  std::vector<std::pair<Rect, std::string>> tips_;  // the tooltip's tools by id, in pixels
};

// Per-monitor density where the system has it (Windows 10 1703 and later):
// looked up at run time, so older systems and Wine without it still start.
void becomeDpiAware() {
  using SetContext = HANDLE(WINAPI*)(HANDLE);
  if (HMODULE user = GetModuleHandleW(L"user32.dll")) {
    if (auto set = reinterpret_cast<SetContext>(
            reinterpret_cast<void*>(GetProcAddress(user, "SetThreadDpiAwarenessContext")))) {
      set(reinterpret_cast<HANDLE>(-4));  // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
    }
  }
}

double dpiScale(HWND hwnd) {
  using GetDpi = UINT(WINAPI*)(HWND);
  if (HMODULE user = GetModuleHandleW(L"user32.dll")) {
    if (auto get = reinterpret_cast<GetDpi>(
            reinterpret_cast<void*>(GetProcAddress(user, "GetDpiForWindow")))) {
      if (const UINT dpi = get(hwnd); dpi > 0) return dpi / 96.0;
    }
  }
  return 1.0;
}

core::Status BarWindow::run() {
  becomeDpiAware();
  INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_WIN95_CLASSES};
  InitCommonControlsEx(&icc);

  HINSTANCE module = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = &BarWindow::windowProc;
  wc.hInstance = module;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kClassName;
  const auto& bg = opt_.window.background;
  HBRUSH background = CreateSolidBrush(RGB(bg.r, bg.g, bg.b));
  wc.hbrBackground = background;
  if (RegisterClassExW(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    DeleteObject(background);
    return core::fail("a janela da barra não pôde ser registrada");
  }

  // Until the prefs place it: near the top of the main screen's work area,
  // in the middle, where a player looks for it.
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const int w = std::max(opt_.window.width, 1);
  const int h = std::max(opt_.window.height, 1);
  DWORD exStyle = WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW;
  if (opt_.window.alwaysOnTop) exStyle |= WS_EX_TOPMOST;
  const std::wstring title = widen(opt_.window.title);
  hwnd_ = CreateWindowExW(exStyle, kClassName, title.c_str(), WS_POPUP,
                          work.left + (work.right - work.left - w) / 2, work.top + 24, w, h,
                          nullptr, nullptr, module, this);
  if (hwnd_ == nullptr) {
    DeleteObject(background);
    return core::fail("a janela da barra não pôde ser criada");
  }
  scale_ = dpiScale(hwnd_);
  minW_ = opt_.window.minWidth;
  minH_ = opt_.window.minHeight;
  maxW_ = opt_.window.maxWidth;
  maxH_ = opt_.window.maxHeight;
  setSize(w, h);
  createTooltip();

  gp::GdiplusStartupInput gdiplusInput;
  ULONG_PTR gdiplusToken = 0;
  gp::GdiplusStartup(&gdiplusToken, &gdiplusInput, nullptr);
  font_ = uiFontFamily();

  if (opt_.onStartup) opt_.onStartup(*this);
  bar_ = std::make_unique<BarController>(
      opt_.bound, *this,
      [this] {
        updateTooltips();
        InvalidateRect(hwnd_, nullptr, FALSE);
      },
      [this](std::function<void()> job) { pool_.submit(std::move(job)); });
  bar_->start();
  SetTimer(hwnd_, kStateTimer, kStatePollMs, nullptr);
  SetTimer(hwnd_, kPositionTimer, kPositionPollMs, nullptr);

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }

  // What the player changed last is written before the process ends.
  pool_.stop();
  if (opt_.onShutdown) opt_.onShutdown();
  bar_.reset();
  icons_.clear();
  font_.reset();
  gp::GdiplusShutdown(gdiplusToken);
  DeleteObject(background);
  return {};
}

LRESULT CALLBACK BarWindow::windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* self = static_cast<BarWindow*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<BarWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self == nullptr || self->hwnd_ == nullptr) return DefWindowProcW(hwnd, msg, wp, lp);
  return self->handle(hwnd, msg, wp, lp);
}

LRESULT BarWindow::handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  const auto at = [&] {
    return std::pair{logicalOf(static_cast<short>(LOWORD(lp))),
                     logicalOf(static_cast<short>(HIWORD(lp)))};
  };
  switch (msg) {
    case kRunOnUi:
      (*reinterpret_cast<const std::function<void()>*>(lp))();
      return 0;
    case WM_MOUSEACTIVATE:
      // A click works the bar and leaves the keyboard where it was.
      return MA_NOACTIVATE;
    case WM_TIMER:
      if (!bar_) return 0;
      if (wp == kStateTimer) bar_->refresh();
      if (wp == kPositionTimer && !dragging_) bar_->trackPosition();
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd_, &ps);
      paint(dc);
      EndPaint(hwnd_, &ps);
      return 0;
    }
    case WM_SETCURSOR:
      if (LOWORD(lp) == HTCLIENT) {
        const LPCWSTR shape = hover_.part == Part::Grip   ? IDC_SIZEALL
                              : hover_.part == Part::None ? IDC_ARROW
                                                          : IDC_HAND;
        SetCursor(LoadCursorW(nullptr, shape));
        return TRUE;
      }
      break;
    case WM_MOUSEMOVE: {
      if (dragging_) {
        POINT cursor;
        GetCursorPos(&cursor);
        SetWindowPos(hwnd_, nullptr, dragWindow_.x + cursor.x - dragCursor_.x,
                     dragWindow_.y + cursor.y - dragCursor_.y, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
      }
      if (!tracking_) {
        TRACKMOUSEEVENT t{sizeof(t), TME_LEAVE, hwnd_, 0};
        tracking_ = TrackMouseEvent(&t) != 0;
      }
      if (bar_) {
        const auto [x, y] = at();
        setHover(hitTest(bar_->layout(), x, y));
      }
      return 0;
    }
    case WM_MOUSELEAVE:
      tracking_ = false;
      setHover({});
      return 0;
    case WM_LBUTTONDOWN: {
      if (!bar_) return 0;
      const auto [x, y] = at();
      pressed_ = hitTest(bar_->layout(), x, y);
      SetCapture(hwnd_);
      if (pressed_.part == Part::Grip) {
        dragging_ = true;
        GetCursorPos(&dragCursor_);
        RECT r{};
        GetWindowRect(hwnd_, &r);
        dragWindow_ = {r.left, r.top};
      }
      InvalidateRect(hwnd_, nullptr, FALSE);
      return 0;
    }
    case WM_LBUTTONUP: {
      const Hit pressed = std::exchange(pressed_, Hit{});
      const bool dragged = std::exchange(dragging_, false);
      ReleaseCapture();
      if (!bar_) return 0;
      if (dragged) {
        bar_->trackPosition();  // saved now rather than at the next look
        return 0;
      }
      const auto [x, y] = at();
      if (hitTest(bar_->layout(), x, y) != pressed) {
        InvalidateRect(hwnd_, nullptr, FALSE);
        return 0;
      }
      switch (pressed.part) {
        case Part::Slot:
          bar_->focusSlot(pressed.slot);
          break;
        case Part::Toggle:
          bar_->toggleCollapsed();
          break;
        case Part::Close:
          bar_->closeBar();
          break;
        default:
          break;
      }
      InvalidateRect(hwnd_, nullptr, FALSE);
      return 0;
    }
    case WM_CAPTURECHANGED:
      if (reinterpret_cast<HWND>(lp) != hwnd_) {
        dragging_ = false;
        pressed_ = {};
      }
      return 0;
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
      if (bar_) {
        const int notches = GET_WHEEL_DELTA_WPARAM(wp) / WHEEL_DELTA;
        const int step = (kSlotSize + kGap) * (msg == WM_MOUSEWHEEL ? -notches : notches);
        bar_->scrollBy(step);
      }
      return 0;
    case WM_KEYDOWN:
      if (bar_ && wp >= '0' && wp <= '9' &&
          bar_->key(GetKeyState(VK_CONTROL) < 0, GetKeyState(VK_SHIFT) < 0,
                    static_cast<char>(wp))) {
        return 0;
      }
      break;
    case WM_DPICHANGED:
      scale_ = HIWORD(wp) / 96.0;
      SetWindowPos(hwnd_, nullptr, 0, 0, physical(logicalW_), physical(logicalH_),
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      updateTooltips();
      InvalidateRect(hwnd_, nullptr, FALSE);
      return 0;
    case WM_CLOSE:
      DestroyWindow(hwnd_);
      return 0;
    case WM_DESTROY:
      KillTimer(hwnd_, kStateTimer);
      KillTimer(hwnd_, kPositionTimer);
      PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY:
      hwnd_ = nullptr;
      break;
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

void BarWindow::setHover(Hit hit) {
  if (hit == hover_) return;
  hover_ = hit;
  InvalidateRect(hwnd_, nullptr, FALSE);
}

void BarWindow::createTooltip() {
  tooltip_ = CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE, TOOLTIPS_CLASSW, nullptr,
                             WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, hwnd_, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
  if (tooltip_ != nullptr) {
    SetWindowPos(tooltip_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
}

// One tip per slot shown (the character, the account and the slot's keys),
// and one for each of the two buttons.
void BarWindow::updateTooltips() {
  if (tooltip_ == nullptr || !bar_) return;
  std::vector<std::pair<Rect, std::string>> tips;
  const Layout& l = bar_->layout();
  for (std::size_t i = 0; i < bar_->slots().size() && i < l.slots.size(); ++i) {
    const Rect& r = l.slots[i];
    // Only the part of the slot the strip shows.
    const int left = std::max(r.x, l.slotArea.x);
    const int right = std::min(r.x + r.w, l.slotArea.x + l.slotArea.w);
    if (right > left)
      tips.emplace_back(onScreen({left, r.y, right - left, r.h}), bar_->slots()[i].tooltip);
  }
  tips.emplace_back(onScreen(l.toggle), "Expandir / reduzir atalhos");
  tips.emplace_back(onScreen(l.close), "Fechar");
  // Unchanged on most polls: a tip on show stays up.
  if (tips == tips_) return;

  TTTOOLINFOW ti{};
  ti.cbSize = TTTOOLINFOW_V2_SIZE;
  ti.hwnd = hwnd_;
  for (std::size_t id = 0; id < tips_.size(); ++id) {
    ti.uId = id;
    SendMessageW(tooltip_, TTM_DELTOOL, 0, reinterpret_cast<LPARAM>(&ti));
  }
  tips_ = std::move(tips);
  for (std::size_t id = 0; id < tips_.size(); ++id) {
    const auto& [r, text] = tips_[id];
    std::wstring w = widen(text);
    ti.uFlags = TTF_SUBCLASS;
    ti.uId = id;
    ti.rect = {r.x, r.y, r.x + r.w, r.y + r.h};
    ti.lpszText = w.data();
    SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
  }
}

gp::Bitmap* BarWindow::icon(const std::string& name) {
  auto it = icons_.find(name);
  if (it == icons_.end()) {
    auto image = opt_.assets ? decodePng(*opt_.assets, classIconPath(name)) : nullptr;
    it = icons_.emplace(name, std::move(image)).first;
  }
  // An icon the page's files lack (or that does not decode) is the unknown
  // class's; looked for once.
  if (!it->second && name != kUnknownIcon) return icon(std::string(kUnknownIcon));
  return it->second.get();
}

void BarWindow::paint(HDC dc) {
  RECT client{};
  GetClientRect(hwnd_, &client);
  const int w = client.right - client.left;
  const int h = client.bottom - client.top;
  if (w <= 0 || h <= 0) return;
  HDC mem = CreateCompatibleDC(dc);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, w, h);
  HGDIOBJ old = SelectObject(mem, bitmap);
  {
    gp::Graphics g(mem);
    g.SetSmoothingMode(gp::SmoothingModeAntiAlias);
    g.SetPixelOffsetMode(gp::PixelOffsetModeHalf);
    g.SetInterpolationMode(gp::InterpolationModeHighQualityBicubic);
    g.SetTextRenderingHint(gp::TextRenderingHintAntiAliasGridFit);
    g.ScaleTransform(static_cast<gp::REAL>(scale_), static_cast<gp::REAL>(scale_));
    draw(g);
  }
  BitBlt(dc, 0, 0, w, h, mem, 0, 0, SRCCOPY);
  SelectObject(mem, old);
  DeleteObject(bitmap);
  DeleteDC(mem);
}

void BarWindow::draw(gp::Graphics& g) {
  if (!bar_) return;
  const Layout& l = bar_->layout();
  const auto width = static_cast<gp::REAL>(std::max(l.width, logicalW_));
  const auto height = static_cast<gp::REAL>(kRowHeight);

  // The surface: a soft vertical gradient, a hairline round it and a faint
  // light along the top edge.
  gp::LinearGradientBrush surface(gp::PointF(0, 0), gp::PointF(0, height), kSurfaceTop,
                                  kSurfaceBottom);
  g.FillRectangle(&surface, 0.0F, 0.0F, width, height);
  gp::Pen hairline(kHairline, 1);
  g.DrawRectangle(&hairline, 0.5F, 0.5F, width - 1, height - 1);
  gp::Pen highlight(kHighlight, 1);
  g.DrawLine(&highlight, 1.0F, 1.5F, width - 1, 1.5F);

  drawGrip(g);

  if (!l.slots.empty()) {
    const gp::GraphicsState state = g.Save();
    g.SetClip(rectF(l.slotArea));
    const auto& slots = bar_->slots();
    for (std::size_t i = 0; i < slots.size() && i < l.slots.size(); ++i) {
      drawSlot(g, i, l.slots[i]);
    }
    // More slots than fit: the far edge fades out to say there is more.
    if (l.scroll < l.maxScroll) {
      const gp::RectF area = rectF(l.slotArea);
      const gp::RectF fade(area.X + area.Width - 14, area.Y, 14, area.Height);
      gp::LinearGradientBrush brush(
          gp::PointF(fade.X - 0.5F, 0), gp::PointF(fade.X + fade.Width, 0),
          gp::Color(0, 0x18, 0x1a, 0x22), gp::Color(255, 0x18, 0x1a, 0x22));
      g.FillRectangle(&brush, fade);
    }
    g.Restore(state);
  }

  drawControl(g, l.toggle, false, hover_.part == Part::Toggle, bar_->collapsed());
  drawControl(g, l.close, true, hover_.part == Part::Close, false);
}

void BarWindow::drawGrip(gp::Graphics& g) {
  // Two columns of five dots, brighter under the pointer.
  const Rect& r = bar_->layout().grip;
  const BYTE alpha = hover_.part == Part::Grip || dragging_ ? 153 : 122;
  gp::SolidBrush dot(gp::Color(alpha, 196, 204, 218));
  const gp::SmoothingMode smoothing = g.GetSmoothingMode();
  g.SetSmoothingMode(gp::SmoothingModeNone);  // whole-pixel dots, as crisp as the page's
  for (int col = 0; col < 2; ++col) {
    for (int row = 0; row < 5; ++row) {
      g.FillRectangle(&dot, r.x + col * 4, r.y + row * 4, 2, 2);
    }
  }
  g.SetSmoothingMode(smoothing);
}

void BarWindow::drawSlot(gp::Graphics& g, std::size_t index, const Rect& rect) {
  constexpr gp::REAL radius = 8;
  const Slot& slot = bar_->slots()[index];
  const bool hovered = hover_ == Hit{Part::Slot, index};
  gp::RectF r = rectF(rect);
  if (pressed_ == Hit{Part::Slot, index}) r = inset(r, 1);  // pressed in a little
  gp::SolidBrush fill(kSlotFill);
  fillRounded(g, fill, r, radius);

  if (gp::Bitmap* image = icon(slot.icon)) {
    const gp::GraphicsState state = g.Save();
    gp::GraphicsPath clip;
    roundedRect(clip, r, radius);
    g.SetClip(&clip, gp::CombineModeIntersect);
    gp::ImageAttributes muted;
    gp::ColorMatrix matrix = mutedMatrix();
    muted.SetColorMatrix(&matrix);
    const bool full = hovered || slot.active;
    g.DrawImage(image, r, 0, 0, static_cast<gp::REAL>(image->GetWidth()),
                static_cast<gp::REAL>(image->GetHeight()), gp::UnitPixel, full ? nullptr : &muted);
    g.Restore(state);
  }

  gp::Pen ring(kSlotRing, 1);
  strokeRounded(g, ring, inset(r, 0.5F), radius - 0.5F);
  if (slot.active) {
    // The accent ring and a warm glow inside it.
    for (int i = 0; i < 3; ++i) {
      const auto step = static_cast<gp::REAL>(i);
      gp::Pen glow(gp::Color(static_cast<BYTE>(72 - i * 24), 0xe3, 0xa4, 0x46), 1);
      strokeRounded(g, glow, inset(r, 2.5F + step), radius - 2.5F - step);
    }
    gp::Pen accent(kAccent, 2);
    strokeRounded(g, accent, inset(r, 1), radius - 1);
  }

  // The hot-key digit in the bottom right corner.
  if (!font_) return;
  const std::wstring digit = widen(slot.digit);
  gp::Font font(font_.get(), 9, gp::FontStyleBold, gp::UnitPixel);
  gp::StringFormat format;
  format.SetAlignment(gp::StringAlignmentCenter);
  format.SetLineAlignment(gp::StringAlignmentCenter);
  gp::RectF measured;
  g.MeasureString(digit.c_str(), -1, &font, gp::PointF(0, 0), &measured);
  const gp::REAL keyW = std::max<gp::REAL>(11, std::ceil(measured.Width - 2));
  const gp::RectF key(r.X + r.Width - 1 - keyW, r.Y + r.Height - 12, keyW, 11);
  gp::SolidBrush keyBack(slot.active ? kAccent : kKeyBack);
  fillRounded(g, keyBack, key, 3);
  gp::SolidBrush keyText(slot.active ? kAccentInk : kText);
  g.DrawString(digit.c_str(), -1, &font, gp::RectF(key.X, key.Y + 0.5F, key.Width, key.Height),
               &format, &keyText);
}

void BarWindow::drawControl(gp::Graphics& g, const Rect& rect, bool close, bool hovered,
                            bool accent) {
  gp::RectF r = rectF(rect);
  const bool pressed = pressed_.part == (close ? Part::Close : Part::Toggle);
  if (pressed) r = inset(r, 1);
  gp::SolidBrush fill(hovered ? (close ? kDangerFill : kControlHover) : kControlFill);
  fillRounded(g, fill, r, 6);

  gp::Color ink = kMuted;
  if (hovered) ink = close ? kDangerText : kText;
  if (accent && !hovered) ink = kAccent;
  gp::Pen pen(ink, 1.5F);
  pen.SetStartCap(gp::LineCapRound);
  pen.SetEndCap(gp::LineCapRound);
  const gp::REAL cx = r.X + r.Width / 2;
  const gp::REAL cy = r.Y + r.Height / 2;
  if (close) {
    // A minus: the bar goes away until the launcher shows it anew.
    g.DrawLine(&pen, cx - 4, cy, cx + 4, cy);
    return;
  }
  // A double arrow: the row grows and shrinks sideways.
  g.DrawLine(&pen, cx - 5.5F, cy, cx + 5.5F, cy);
  g.DrawLine(&pen, cx - 5.5F, cy, cx - 3, cy - 2.5F);
  g.DrawLine(&pen, cx - 5.5F, cy, cx - 3, cy + 2.5F);
  g.DrawLine(&pen, cx + 5.5F, cy, cx + 3, cy - 2.5F);
  g.DrawLine(&pen, cx + 5.5F, cy, cx + 3, cy + 2.5F);
}

}  // namespace
}  // namespace nativebar

core::Status runBarWindow(const AppOptions& options) {
  nativebar::BarWindow window(options);
  return window.run();
}

}  // namespace corvane::shell
