// The lock is a named mutex whose name holds the user's SID (it goes with the
// last handle, so with the process however it ends), and the hand-over is a
// named pipe beside it. Both are the user's own: their access list names the
// user alone, the pipe refuses remote clients, and each side checks that the
// process at the other end runs as the same user (the pipe's name could be
// taken first by another user's program, which must receive nothing).
#include "shell/single_instance.h"

#include <windows.h>
// After windows.h, which they need.
#include <sddl.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <thread>
#include <vector>

#include "core/path_text.h"
#include "core/task.h"
#include "platform/windows/wide.h"

namespace corvane::shell {
namespace {

using platform::win::systemMessage;
using platform::win::UniqueHandle;
using platform::win::widen;

constexpr std::size_t kMaxMessage = 64 * 1024;
constexpr DWORD kReadTimeoutMs = 2000;
constexpr DWORD kAnswerTimeoutMs = 5000;

core::Error sysError(const std::string& what, DWORD code = GetLastError()) {
  return core::Error(what + ": " + systemMessage(code));
}

// The user a process runs as: its token's user SID.
class ProcessUser {
 public:
  static std::optional<ProcessUser> ofProcess(HANDLE process) {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &raw)) return std::nullopt;
    const UniqueHandle token(raw);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    if (size == 0) return std::nullopt;
    ProcessUser user;
    user.buffer_.resize(size);
    if (!GetTokenInformation(token.get(), TokenUser, user.buffer_.data(), size, &size))
      return std::nullopt;
    return user;
  }
  static std::optional<ProcessUser> ofProcessId(DWORD pid) {
    const UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) return std::nullopt;
    return ofProcess(process.get());
  }

  PSID sid() const { return reinterpret_cast<const TOKEN_USER*>(buffer_.data())->User.Sid; }
  bool sameAs(const ProcessUser& other) const { return EqualSid(sid(), other.sid()) != FALSE; }

  std::wstring text() const {
    LPWSTR raw = nullptr;
    if (!ConvertSidToStringSidW(sid(), &raw)) return {};
    std::wstring out(raw);
    LocalFree(raw);
    return out;
  }

 private:
  ProcessUser() = default;
  std::vector<std::byte> buffer_;
};

// An access list that lets the user (and nobody else) do anything with the
// object; the owner is the user too.
class UserOnlySecurity {
 public:
  explicit UserOnlySecurity(const ProcessUser& user) {
    const DWORD sidLength = GetLengthSid(user.sid());
    acl_.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + sidLength);
    auto* acl = reinterpret_cast<ACL*>(acl_.data());
    ok_ = InitializeAcl(acl, static_cast<DWORD>(acl_.size()), ACL_REVISION) &&
          AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, user.sid()) &&
          InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
          SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) &&
          SetSecurityDescriptorOwner(&descriptor_, user.sid(), FALSE);
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = &descriptor_;
    attributes_.bInheritHandle = FALSE;
  }
  UserOnlySecurity(const UserOnlySecurity&) = delete;
  UserOnlySecurity& operator=(const UserOnlySecurity&) = delete;

  bool ok() const { return ok_; }
  SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

 private:
  std::vector<std::byte> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
  bool ok_ = false;
};

// The id as it may stand in an object's name: letters, digits and a few marks
// as they are, anything else (a backslash would name a folder of objects) as
// "%XX".
std::wstring nameSafe(const std::string& id) {
  std::wstring out;
  for (const char c : id) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
        (byte >= 'A' && byte <= 'Z') || c == '-' || c == '_' || c == '.' || c == '{' || c == '}') {
      out.push_back(static_cast<wchar_t>(byte));
    } else {
      static constexpr wchar_t kHex[] = L"0123456789ABCDEF";
      out.push_back(L'%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xF]);
    }
  }
  return out;
}

// How an overlapped operation ended.
enum class Io {
  Complete,  // done (a read: the message's end reached)
  Partial,   // a read that filled the buffer before the message's end
  Failed,    // failed, took longer than its time limit, or was stopped
};

// Waits for an overlapped operation started on `h` (`started`: what the call
// returned). One that takes longer than `timeoutMs`, or outlives `stop`, is
// cancelled, and over before this returns.
Io finishIo(HANDLE h, OVERLAPPED& ov, BOOL started, DWORD& bytes, HANDLE stop, DWORD timeoutMs) {
  if (!started) {
    const DWORD err = GetLastError();
    if (err == ERROR_IO_PENDING) {
      const HANDLE events[2] = {ov.hEvent, stop};
      if (WaitForMultipleObjects(stop != nullptr ? 2 : 1, events, FALSE, timeoutMs) !=
          WAIT_OBJECT_0) {
        CancelIoEx(h, &ov);
        GetOverlappedResult(h, &ov, &bytes, TRUE);
        return Io::Failed;
      }
    } else if (err != ERROR_MORE_DATA) {
      return Io::Failed;
    }
  }
  if (GetOverlappedResult(h, &ov, &bytes, FALSE)) return Io::Complete;
  return GetLastError() == ERROR_MORE_DATA ? Io::Partial : Io::Failed;
}

bool writeMessage(HANDLE h, HANDLE event, std::string_view data, HANDLE stop, DWORD timeoutMs) {
  OVERLAPPED ov{};
  ov.hEvent = event;
  ResetEvent(event);
  DWORD written = 0;
  const BOOL started = WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &written, &ov);
  return finishIo(h, ov, started, written, stop, timeoutMs) == Io::Complete &&
         written == data.size();
}

// Reads one message of at most `limit` bytes.
bool readMessage(HANDLE h, HANDLE event, std::string& out, std::size_t limit, HANDLE stop,
                 DWORD timeoutMs) {
  char buf[4096];
  for (;;) {
    OVERLAPPED ov{};
    ov.hEvent = event;
    ResetEvent(event);
    DWORD n = 0;
    const BOOL started = ReadFile(h, buf, sizeof buf, &n, &ov);
    const Io r = finishIo(h, ov, started, n, stop, timeoutMs);
    if (r == Io::Failed) return false;
    out.append(buf, n);
    if (out.size() > limit) return false;
    if (r == Io::Complete) return true;
  }
}

// The process at the other end of the pipe runs as `user`.
bool peerIsUser(HANDLE pipe, bool peerIsClient, const ProcessUser& user) {
  ULONG pid = 0;
  const BOOL known = peerIsClient ? GetNamedPipeClientProcessId(pipe, &pid)
                                  : GetNamedPipeServerProcessId(pipe, &pid);
  if (!known || pid == 0) return false;
  const auto peer = ProcessUser::ofProcessId(pid);
  return peer && peer->sameAs(user);
}

class WindowsInstanceLock final : public InstanceLock {
 public:
  WindowsInstanceLock(UniqueHandle mutex, UniqueHandle folderLock, UniqueHandle pipe,
                      ProcessUser user, std::function<void(const SecondInstanceData&)> onSecond)
      : mutex_(std::move(mutex)),
        folderLock_(std::move(folderLock)),
        pipe_(std::move(pipe)),
        user_(std::move(user)),
        onSecond_(std::move(onSecond)),
        stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        io_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    thread_ = core::Task("single-instance", [this] { serve(); });
  }

  ~WindowsInstanceLock() override {
    SetEvent(stop_.get());
    thread_.join();
    pipe_.reset();
    mutex_.reset();  // the lock goes after the pipe
    folderLock_.reset();
  }

 private:
  void serve() {
    if (!stop_ || !io_) return;
    for (;;) {
      OVERLAPPED ov{};
      ov.hEvent = io_.get();
      ResetEvent(io_.get());
      const BOOL connected = ConnectNamedPipe(pipe_.get(), &ov);
      const DWORD err = connected ? ERROR_SUCCESS : GetLastError();
      if (!connected && err == ERROR_IO_PENDING) {
        const HANDLE events[2] = {io_.get(), stop_.get()};
        if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0) {
          CancelIoEx(pipe_.get(), &ov);
          DWORD ignored = 0;
          GetOverlappedResult(pipe_.get(), &ov, &ignored, TRUE);
          return;
        }
        DWORD ignored = 0;
        if (!GetOverlappedResult(pipe_.get(), &ov, &ignored, FALSE)) {
          DisconnectNamedPipe(pipe_.get());
          continue;
        }
      } else if (!connected && err == ERROR_NO_DATA) {
        DisconnectNamedPipe(pipe_.get());  // came and went already
        continue;
      } else if (!connected && err != ERROR_PIPE_CONNECTED) {
        return;  // the pipe is unusable
      }
      if (WaitForSingleObject(stop_.get(), 0) == WAIT_OBJECT_0) return;
      handle();
      DisconnectNamedPipe(pipe_.get());
    }
  }

  void handle() {
    if (!peerIsUser(pipe_.get(), true, user_)) return;  // only our own user's starts
    std::string text;
    if (!readMessage(pipe_.get(), io_.get(), text, kMaxMessage, stop_.get(), kReadTimeoutMs))
      return;
    SecondInstanceData data;
    try {
      const auto j = Json::parse(text);
      data.args = j.at("args").get<std::vector<std::string>>();
      data.workingFolder = j.at("workingFolder").get<std::string>();
    } catch (const Json::exception&) {
      return;
    }
    if (!writeMessage(pipe_.get(), io_.get(), "ok\n", stop_.get(), kAnswerTimeoutMs)) return;
    // Disconnecting drops what the peer has not read yet: wait for it to close
    // its end (the read then fails), or for the time limit.
    std::string rest;
    (void)readMessage(pipe_.get(), io_.get(), rest, 16, stop_.get(), kAnswerTimeoutMs);
    if (onSecond_) core::runGuarded("second-instance", [&] { onSecond_(data); });
  }

  UniqueHandle mutex_;
  UniqueHandle folderLock_;  // may be empty
  UniqueHandle pipe_;
  ProcessUser user_;
  std::function<void(const SecondInstanceData&)> onSecond_;
  UniqueHandle stop_;  // set: serve() ends
  UniqueHandle io_;    // the pipe's operations end
  core::Task thread_;
};

core::Status handOff(const std::wstring& pipeName, const ProcessUser& user,
                     const SecondInstanceData& self) {
  const std::string message =
      Json{{"args", self.args}, {"workingFolder", self.workingFolder}}.dump();
  const UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event) return core::fail(sysError("CreateEvent"));
  // The first instance may hold the lock but not listen yet: try for a while.
  for (int attempt = 0; attempt < 50; ++attempt) {
    // Identification only: the holder may learn who we are, never act as us.
    UniqueHandle pipe(CreateFileW(
        pipeName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
        FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
    if (!pipe) {
      if (GetLastError() == ERROR_PIPE_BUSY) {
        WaitNamedPipeW(pipeName.c_str(), kAnswerTimeoutMs);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      continue;
    }
    DWORD mode = PIPE_READMODE_MESSAGE;
    if (!SetNamedPipeHandleState(pipe.get(), &mode, nullptr, nullptr))
      return core::fail(sysError("SetNamedPipeHandleState"));
    if (!peerIsUser(pipe.get(), false, user))
      return core::fail("a instância em execução é de outro usuário");
    std::string answer;
    const bool ok = writeMessage(pipe.get(), event.get(), message, nullptr, kAnswerTimeoutMs) &&
                    readMessage(pipe.get(), event.get(), answer, 16, nullptr, kAnswerTimeoutMs) &&
                    answer == "ok\n";
    if (ok) return {};
    return core::fail("a instância em execução não confirmou a entrega");
  }
  return core::fail("a instância em execução não respondeu");
}

}  // namespace

// The lock on the folder a launcher works on: a lock on the first byte of a
// file in it, released by the system when the process ends however it ends.
core::Result<UniqueHandle> lockFolder(const std::filesystem::path& file) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  UniqueHandle h(CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) return core::fail(sysError("abrir " + core::pathToUtf8(file)));
  OVERLAPPED at{};
  if (!LockFileEx(h.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    const DWORD err = GetLastError();
    if (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING)
      return core::fail(core::Error(InstanceRunning));
    return core::fail(sysError("travar " + core::pathToUtf8(file), err));
  }
  return h;
}

core::Result<InstanceClaim> claimSingleInstance(
    const std::string& id, const SecondInstanceData& self, WhenHeld whenHeld,
    std::function<void(const SecondInstanceData&)> onSecondInstance,
    const std::filesystem::path& folderLockFile) {
  auto user = ProcessUser::ofProcess(GetCurrentProcess());
  if (!user) return core::fail(sysError("ler o usuário do processo"));
  const std::wstring sid = user->text();
  if (sid.empty()) return core::fail(sysError("ler o SID do usuário"));
  const std::wstring name = L"corvane-" + nameSafe(id) + L"-" + sid;
  const std::wstring mutexName = L"Global\\" + name;
  const std::wstring pipeName = L"\\\\.\\pipe\\" + name;

  UserOnlySecurity security(*user);
  if (!security.ok()) return core::fail(sysError("descritor de segurança"));
  UniqueHandle mutex(CreateMutexW(security.attributes(), FALSE, mutexName.c_str()));
  const DWORD mutexError = GetLastError();
  // A mutex there already (or one we may not open: another user's program took
  // the name) means the lock is held.
  if (!mutex && mutexError != ERROR_ACCESS_DENIED)
    return core::fail(sysError("criar a trava " + platform::win::narrow(mutexName), mutexError));
  if (!mutex || mutexError == ERROR_ALREADY_EXISTS) {
    mutex.reset();
    if (whenHeld == WhenHeld::Refuse) return core::fail(core::Error(InstanceRunning));
    if (auto st = handOff(pipeName, *user, self); !st) return std::unexpected(st.error());
    return InstanceClaim{nullptr, true};
  }

  // The first of this user: the folder must be free too (a launcher of another
  // user may be working on it).
  UniqueHandle folderLock;
  if (!folderLockFile.empty()) {
    auto held = lockFolder(folderLockFile);
    if (!held) return std::unexpected(held.error());
    folderLock = std::move(*held);
  }

  // The first instance of the pipe: if the name is taken already, someone
  // else made it, and our starts must not talk to them.
  UniqueHandle pipe(CreateNamedPipeW(
      pipeName.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 4096,
      4096, 0, security.attributes()));
  if (!pipe) return core::fail(sysError("escutar em " + platform::win::narrow(pipeName)));
  return InstanceClaim{std::make_unique<WindowsInstanceLock>(
                           std::move(mutex), std::move(folderLock), std::move(pipe),
                           std::move(*user), std::move(onSecondInstance)),
                       false};
}

}  // namespace corvane::shell
