#include "platform/process.h"

#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <deque>
#include <map>
#include <optional>
#include <set>

#include "platform/windows/process_start.h"
#include "platform/windows/wide.h"

namespace corvane::platform {
namespace {

// A pid as Windows names processes; nullopt for one no process can have.
std::optional<DWORD> windowsPid(std::int64_t pid) {
  if (pid <= 0 || pid > static_cast<std::int64_t>(MAXDWORD)) return std::nullopt;
  return static_cast<DWORD>(pid);
}

// When the process was created (100 ns units); nullopt when it cannot be read
// (gone, or not ours to look at).
std::optional<std::uint64_t> creationTime(DWORD pid) {
  const win::UniqueHandle h(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!h) return std::nullopt;
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!GetProcessTimes(h.get(), &created, &exited, &kernel, &user)) return std::nullopt;
  return (std::uint64_t{created.dwHighDateTime} << 32) | created.dwLowDateTime;
}

}  // namespace

bool processRunning(std::int64_t pid) {
  const auto id = windowsPid(pid);
  if (!id) return false;
  const win::UniqueHandle h(
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, *id));
  if (!h) {
    // It exists, but is not ours to look at (another user's, or protected).
    if (GetLastError() == ERROR_ACCESS_DENIED) return true;
    return false;
  }
  return WaitForSingleObject(h.get(), 0) == WAIT_TIMEOUT;
}

core::Result<std::int64_t> startProcess(const ProcessStart& start) {
  auto started = win::createProcess(start);
  if (!started) return std::unexpected(started.error());
  return static_cast<std::int64_t>(started->pid);
}

// A Windows program runs as it is.
core::Result<ProcessStart> prepareProgramStart(ProcessStart start) { return start; }

core::Status killProcess(std::int64_t pid) {
  const auto id = windowsPid(pid);
  if (!id) return core::fail("pid inválido");
  const win::UniqueHandle h(OpenProcess(PROCESS_TERMINATE, FALSE, *id));
  if (!h || !TerminateProcess(h.get(), 1))
    return core::fail("encerrar processo " + std::to_string(pid) + ": " +
                      win::systemMessage(GetLastError()));
  return {};
}

// Windows keeps a process's parent id after the parent has ended, and may give
// that id to a new process: a "parent" created after its child is another
// process that got the id later, not the parent. The walk visits each process
// once, so even a cycle of such ids ends.
std::vector<std::int64_t> processTreePIDs(std::int64_t root) {
  const auto rootId = windowsPid(root);
  if (!rootId) return {};
  std::vector<std::int64_t> out{root};
  const win::UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return out;
  std::map<DWORD, std::vector<DWORD>> children;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ProcessID != 0 && entry.th32ProcessID != entry.th32ParentProcessID)
      children[entry.th32ParentProcessID].push_back(entry.th32ProcessID);
  }

  std::map<DWORD, std::optional<std::uint64_t>> times;
  const auto timeOf = [&](DWORD pid) {
    auto it = times.find(pid);
    if (it == times.end()) it = times.emplace(pid, creationTime(pid)).first;
    return it->second;
  };
  std::set<DWORD> seen{*rootId};
  std::deque<DWORD> queue{*rootId};
  while (!queue.empty()) {
    const DWORD parent = queue.front();
    queue.pop_front();
    const auto found = children.find(parent);
    if (found == children.end()) continue;
    for (const DWORD child : found->second) {
      if (seen.contains(child)) continue;
      const auto parentTime = timeOf(parent);
      const auto childTime = timeOf(child);
      if (parentTime && childTime && *parentTime > *childTime) continue;
      seen.insert(child);
      out.push_back(child);
      queue.push_back(child);
    }
  }
  return out;
}

}  // namespace corvane::platform
