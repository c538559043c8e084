#include "support/windows/win32.h"

#include <memory>
#include <mutex>
#include <stdexcept>

#include "core/path_text.h"

namespace corvane::testing::win {

void startWinsock() {
  static const int started = [] {
    WSADATA data{};
    const int failed = WSAStartup(MAKEWORD(2, 2), &data);
    if (failed != 0)
      throw std::runtime_error("WSAStartup: " + errorText(static_cast<DWORD>(failed)));
    return 0;
  }();
  (void)started;
}

namespace {

// Our environment with the changes, as the sorted block CreateProcessW takes.
std::wstring environmentBlock(const std::map<std::string, std::optional<std::string>>& changes) {
  std::vector<std::string> drop, add;
  for (const auto& [name, value] : changes) {
    drop.push_back(name);
    if (value) add.push_back(name + "=" + *value);
  }
  return platform::win::environmentBlock(drop, add);
}

// Inheritable handles exist only while this is held: a program another
// thread starts meanwhile would take them along and keep our pipes open.
std::mutex& inheritMutex() {
  static std::mutex m;
  return m;
}

// A pipe whose one end the child gets (made inheritable under inheritMutex).
struct Pipe {
  Handle read;
  Handle write;
};

Pipe makePipe() {
  HANDLE r = nullptr;
  HANDLE w = nullptr;
  if (!CreatePipe(&r, &w, nullptr, 1 << 16))
    throw std::runtime_error("CreatePipe: " + errorText(GetLastError()));
  return {Handle(r), Handle(w)};
}

struct AttributeListDeleter {
  void operator()(LPPROC_THREAD_ATTRIBUTE_LIST list) const {
    DeleteProcThreadAttributeList(list);
    HeapFree(GetProcessHeap(), 0, list);
  }
};
using AttributeList =
    std::unique_ptr<std::remove_pointer_t<LPPROC_THREAD_ATTRIBUTE_LIST>, AttributeListDeleter>;

// The list that limits what the child inherits to `handles` (the count must
// stay alive with the list); null where the system cannot make one, and the
// mutex alone keeps other handles out.
AttributeList inheritOnly(HANDLE* handles, std::size_t count) {
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  auto* raw = static_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(HeapAlloc(GetProcessHeap(), 0, size));
  if (raw == nullptr) return nullptr;
  if (!InitializeProcThreadAttributeList(raw, 1, 0, &size)) {
    HeapFree(GetProcessHeap(), 0, raw);
    return nullptr;
  }
  AttributeList list(raw);
  if (!UpdateProcThreadAttribute(raw, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                 count * sizeof(HANDLE), nullptr, nullptr)) {
    return nullptr;
  }
  return list;
}

}  // namespace

PipedChild startPiped(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::filesystem::path& workingFolder,
                      const std::map<std::string, std::optional<std::string>>& env, HANDLE job) {
  Pipe in = makePipe();
  Pipe out = makePipe();
  Pipe err = makePipe();
  std::wstring line = commandLine(program, args);
  std::wstring block = environmentBlock(env);
  const std::wstring folder = workingFolder.wstring();

  STARTUPINFOEXW info{};
  info.StartupInfo.cb = sizeof info;
  info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  info.StartupInfo.hStdInput = in.read.get();
  info.StartupInfo.hStdOutput = out.write.get();
  info.StartupInfo.hStdError = err.write.get();
  HANDLE inherited[] = {in.read.get(), out.write.get(), err.write.get()};
  PROCESS_INFORMATION started{};
  DWORD failure = 0;
  {
    std::lock_guard lock(inheritMutex());
    for (HANDLE h : inherited) SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    const AttributeList list = inheritOnly(inherited, std::size(inherited));
    info.lpAttributeList = list.get();
    // No console: its three streams are our pipes, and a console would come
    // with a console host, which Wine leaves behind when the program is ended
    // early, holding our own output open.
    const DWORD flags = CREATE_UNICODE_ENVIRONMENT | DETACHED_PROCESS | CREATE_SUSPENDED |
                        (list ? EXTENDED_STARTUPINFO_PRESENT : 0);
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, flags, block.data(),
                        folder.empty() ? nullptr : folder.c_str(), &info.StartupInfo, &started)) {
      failure = GetLastError();
    }
    // The child's ends are the child's alone now: without ours, its end of
    // output is the end of our reads.
    in.read.reset();
    out.write.reset();
    err.write.reset();
  }
  if (failure != 0) {
    throw std::runtime_error("cannot start " + core::pathToUtf8(program) + ": " +
                             errorText(failure));
  }
  PipedChild child;
  child.process.reset(started.hProcess);
  const Handle thread(started.hThread);
  child.pid = started.dwProcessId;
  if (job != nullptr) (void)AssignProcessToJobObject(job, started.hProcess);
  ResumeThread(started.hThread);
  child.input = std::move(in.write);
  child.output = std::move(out.read);
  child.errors = std::move(err.read);
  return child;
}

bool readSome(HANDLE from, std::string& into) {
  char buffer[8192];
  DWORD n = 0;
  for (;;) {
    if (!ReadFile(from, buffer, sizeof buffer, &n, nullptr)) return false;  // broken: no writer
    if (n > 0) break;  // a zero-byte write reads as nothing: wait on
  }
  into.append(buffer, n);
  return true;
}

}  // namespace corvane::testing::win
