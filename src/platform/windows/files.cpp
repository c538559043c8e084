// Files through the wide-character Win32 API.
//
// Two things differ from Linux and shape this file. A file that someone holds
// open cannot simply be renamed over: the rename waits for nobody and answers
// "access denied", and anti-virus scanners open every new file for a moment.
// And there are no permission bits: the only part of a mode that means
// anything here is the owner's write bit, which the read-only attribute
// stands for (see setMode).
#include "platform/files.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/path_text.h"
#include "platform/windows/wide.h"

namespace corvane::platform {
namespace fs = std::filesystem;
namespace {

// Every reader and writer of ours lets others read, write, rename and delete
// the file while it is open: a replace by another program (or by ourselves on
// another thread) is never blocked by us.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// ReadFile and WriteFile take at most a DWORD at a time.
constexpr std::size_t kMaxChunk = std::size_t{1} << 30;

core::Error osError(std::string_view what, const fs::path& path, DWORD err) {
  std::string text(what);
  text.append(" ").append(core::pathToUtf8(path)).append(": ").append(win::systemMessage(err));
  const long code = static_cast<long>(err);
  switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return core::Error(std::move(text), FileNotFound, code);
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return core::Error(std::move(text), AccessDenied, code);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return core::Error(std::move(text), DiskFull, code);
    default:
      return core::Error(std::move(text));
  }
}

// "ler <path>: <the kind's text><detail>", of that kind.
core::Error refusedRead(const fs::path& path, const core::ErrorKind& kind,
                        std::string_view detail = {}) {
  std::string text = "ler " + core::pathToUtf8(path) + ": ";
  text.append(kind.text).append(detail);
  return core::Error(std::move(text), kind);
}

bool writeAll(HANDLE h, std::string_view data) {
  while (!data.empty()) {
    const auto chunk = static_cast<DWORD>(std::min(data.size(), kMaxChunk));
    DWORD written = 0;
    if (!WriteFile(h, data.data(), chunk, &written, nullptr)) return false;
    if (written == 0) {
      SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    data.remove_prefix(written);
  }
  return true;
}

// The attributes and reparse tag of an open file.
bool attributesOf(HANDLE h, FILE_ATTRIBUTE_TAG_INFO& info) {
  return GetFileInformationByHandleEx(h, FileAttributeTagInfo, &info, sizeof info) != 0;
}

// A symbolic link, a junction or another name that stands for a file
// elsewhere. Other reparse points (a cloud file's placeholder, a deduplicated
// file) are the file itself and are read as such.
bool isNameSurrogate(const FILE_ATTRIBUTE_TAG_INFO& info) {
  return (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         IsReparseTagNameSurrogate(info.ReparseTag);
}

// Sets or clears the read-only attribute of an open file (opened with
// FILE_WRITE_ATTRIBUTES); the other attributes stay.
bool setReadOnly(HANDLE h, bool readOnly) {
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic)) return false;
  DWORD attrs = basic.FileAttributes;
  attrs = readOnly ? (attrs | FILE_ATTRIBUTE_READONLY) : (attrs & ~DWORD{FILE_ATTRIBUTE_READONLY});
  if (attrs == basic.FileAttributes) return true;
  FILE_BASIC_INFO change{};  // times of 0: left as they are
  change.FileAttributes = attrs == 0 ? FILE_ATTRIBUTE_NORMAL : attrs;
  return SetFileInformationByHandle(h, FileBasicInfo, &change, sizeof change) != 0;
}

// The mode's owner write bit as the attributes of a new file.
DWORD createAttributes(unsigned mode) {
  return (mode & 0200) != 0 ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
}

// --- replacing a file ---------------------------------------------------------------------------

// How long a replace keeps trying while the target is held: an anti-virus
// scanner looks at a new file for a moment, a reader of ours (or of the game)
// finishes its read. Ten tries over about two seconds, each wait twice the
// last, then the error.
constexpr int kReplaceTries = 10;
constexpr DWORD kFirstWaitMs = 15;
constexpr DWORD kLongestWaitMs = 400;

// The rename request with flags (Windows 10, 1607); the compiler's headers
// declare it only for a later system version than the one this is built for.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

bool worthAnotherTry(DWORD err) {
  return err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION ||
         err == ERROR_LOCK_VIOLATION;
}

// Renames `from` over `to` in one step, through a handle, with the semantics
// that let a target stay open in readers that allowed its deletion (they keep
// reading the old file). Windows 10 on NTFS has it; older systems, other file
// systems and Wine answer that they do not know the request, and give
// ERROR_NOT_SUPPORTED here.
DWORD renameReplacingOpenTarget(const fs::path& from, const fs::path& to) {
  win::UniqueHandle src(CreateFileW(from.c_str(), DELETE | SYNCHRONIZE, kShareAll, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!src) return GetLastError();
  const std::wstring& target = to.native();
  std::vector<std::byte> buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  std::copy(target.begin(), target.end(), info->FileName);
  if (SetFileInformationByHandle(src.get(), kFileRenameInfoEx, info,
                                 static_cast<DWORD>(buffer.size()))) {
    FlushFileBuffers(src.get());  // best effort: the rename itself is done
    return ERROR_SUCCESS;
  }
  const DWORD err = GetLastError();
  if (err == ERROR_INVALID_PARAMETER || err == ERROR_INVALID_FUNCTION ||
      err == ERROR_NOT_SUPPORTED || err == ERROR_CALL_NOT_IMPLEMENTED)
    return ERROR_NOT_SUPPORTED;
  return err;
}

DWORD moveReplacing(const fs::path& from, const fs::path& to) {
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return ERROR_SUCCESS;
  return GetLastError();
}

// Where the one-step rename is missing, a target held by readers that allow
// its deletion is first renamed aside (they allow that too), the new file
// takes its name, and the old one is deleted: its readers keep reading it and
// the system removes it after the last one. For that moment the name is
// missing; when the new file cannot take it, the old file gets it back.
DWORD replaceByMovingAside(const fs::path& from, const fs::path& to) {
  static std::atomic<unsigned> counter{0};
  const fs::path aside = to.parent_path() / (L"." + to.filename().native() + L".old-" +
                                             std::to_wstring(GetCurrentProcessId()) + L"-" +
                                             std::to_wstring(counter.fetch_add(1)));
  if (!MoveFileExW(to.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH)) return GetLastError();
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
    const DWORD err = GetLastError();
    MoveFileExW(aside.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH);
    return err;
  }
  // Everyone who holds it allowed its deletion (or the rename aside would
  // have failed), so this only waits for them to close it.
  DeleteFileW(aside.c_str());
  return ERROR_SUCCESS;
}

bool isFolder(const fs::path& path) {
  const DWORD attrs = GetFileAttributesW(path.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool isReadOnlyFile(const fs::path& path) {
  const DWORD attrs = GetFileAttributesW(path.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY) != 0 &&
         (attrs & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// One try at the replace, by the best means the system offers.
DWORD replaceOnce(const fs::path& from, const fs::path& to) {
  DWORD err = renameReplacingOpenTarget(from, to);
  const bool oneStep = err != ERROR_NOT_SUPPORTED;
  if (!oneStep) err = moveReplacing(from, to);
  // A folder at the name refuses the same way; it is never touched.
  if (err != ERROR_ACCESS_DENIED || isFolder(to)) return err;
  if (isReadOnlyFile(to)) {
    // A read-only target refuses the replace on Windows, where a rename on
    // Linux replaces it: it is made writable like the rest of its folder.
    clearReadonly(to);
    err = oneStep ? renameReplacingOpenTarget(from, to) : moveReplacing(from, to);
    if (err != ERROR_ACCESS_DENIED) return err;
  }
  // Without the one-step rename, a target that anyone holds open refuses the
  // replace, even when they allowed its deletion.
  if (!oneStep && replaceByMovingAside(from, to) == ERROR_SUCCESS) return ERROR_SUCCESS;
  return err;
}

core::Status replaceWithRetries(const fs::path& from, const fs::path& to) {
  DWORD wait = kFirstWaitMs;
  DWORD err = ERROR_SUCCESS;
  for (int attempt = 1; attempt <= kReplaceTries; ++attempt) {
    err = replaceOnce(from, to);
    if (err == ERROR_SUCCESS) return {};
    if (!worthAnotherTry(err)) break;
    // A folder at the name refuses the same way, and waiting does not help.
    if (isFolder(to)) return core::fail("substituir " + core::pathToUtf8(to) + ": é uma pasta");
    if (attempt == kReplaceTries) {
      return core::fail(core::Error("substituir " + core::pathToUtf8(to) +
                                        ": o arquivo continua em uso por outro programa (" +
                                        std::to_string(kReplaceTries) +
                                        " tentativas): " + win::systemMessage(err),
                                    AccessDenied, static_cast<long>(err)));
    }
    Sleep(wait);
    wait = std::min(wait * 2, kLongestWaitMs);
  }
  return core::fail(osError("substituir", to, err));
}

// A name beside `path` that nothing else uses: "." name ".tmp-" and a number
// from the process, the time and a counter.
fs::path temporaryNameBeside(const fs::path& path) {
  static std::atomic<unsigned> counter{0};
  const unsigned long long stamp = GetTickCount64();
  const std::wstring suffix = std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(stamp) + L"-" + std::to_wstring(counter.fetch_add(1));
  return path.parent_path() / (L"." + path.filename().native() + L".tmp-" + suffix);
}

// Opens an existing file for reading, sharing everything.
win::UniqueHandle openForReading(const fs::path& path, DWORD flags) {
  return win::UniqueHandle(
      CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr));
}

}  // namespace

// Mode: Windows keeps no permission bits on folders; the folder gets what its
// parent passes on.
core::Status createFolders(const fs::path& dir, unsigned /*mode*/) {
  if (dir.empty()) return {};
  if (isFolder(dir)) return {};
  const fs::path parent = dir.parent_path();
  if (!parent.empty() && parent != dir) {
    if (auto st = createFolders(parent, 0); !st) return st;
  }
  if (!CreateDirectoryW(dir.c_str(), nullptr)) {
    const DWORD err = GetLastError();
    if (err != ERROR_ALREADY_EXISTS) return core::fail(osError("criar pasta", dir, err));
  }
  if (!isFolder(dir)) return core::fail(osError("criar pasta", dir, ERROR_DIRECTORY));
  return {};
}

core::Status writeFileAtomic(const fs::path& path, std::string_view data, unsigned mode) {
  const fs::path tmp = temporaryNameBeside(path);
  win::UniqueHandle file(CreateFileW(
      tmp.c_str(), GENERIC_WRITE | FILE_WRITE_ATTRIBUTES | FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    return core::fail(osError("criar arquivo temporário em", path.parent_path(), GetLastError()));
  }
  auto abandon = [&](std::string_view what, DWORD err) {
    file.reset();
    SetFileAttributesW(tmp.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(tmp.c_str());
    return core::fail(osError(what, path, err));
  };
  if (!writeAll(file.get(), data)) return abandon("gravar", GetLastError());
  // On the disk before it takes the name: a crash right after the replace
  // finds the new content, never an empty file.
  if (!FlushFileBuffers(file.get())) return abandon("gravar", GetLastError());
  if ((mode & 0200) == 0 && !setReadOnly(file.get(), true))
    return abandon("ajustar permissões de", GetLastError());
  if (!CloseHandle(file.release())) return abandon("gravar", GetLastError());
  if (auto st = replaceWithRetries(tmp, path); !st) {
    SetFileAttributesW(tmp.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(tmp.c_str());
    return st;
  }
  return {};
}

core::Status appendToFile(const fs::path& path, std::string_view data, unsigned mode) {
  // Only FILE_APPEND_DATA: every write goes to the end of the file as it is
  // then, whoever else appends.
  const win::UniqueHandle file(CreateFileW(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE, kShareAll,
                                           nullptr, OPEN_ALWAYS, createAttributes(mode), nullptr));
  if (!file) return core::fail(osError("abrir", path, GetLastError()));
  if (!writeAll(file.get(), data)) return core::fail(osError("gravar", path, GetLastError()));
  return {};
}

void clearReadonly(const fs::path& path) {
  if (path.empty()) return;
  // The very file is pinned first (a link is opened as itself, never
  // followed) and then changed through its handle: a name swapped for a link
  // in between cannot redirect the change elsewhere.
  const win::UniqueHandle file(
      CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll, nullptr,
                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) return;
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!attributesOf(file.get(), info)) return;
  if ((info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || isNameSurrogate(info)) return;
  if ((info.FileAttributes & FILE_ATTRIBUTE_READONLY) == 0) return;
  setReadOnly(file.get(), false);
}

core::Status replaceFile(const fs::path& from, const fs::path& to) {
  return replaceWithRetries(from, to);
}

// --- FileWriter ---------------------------------------------------------------------------------

struct FileWriter::Handle {
  win::UniqueHandle file;
};

FileWriter::FileWriter(fs::path path, std::unique_ptr<Handle> handle)
    : path_(std::move(path)), handle_(std::move(handle)) {}

core::Result<FileWriter> FileWriter::open(const fs::path& path, Open how, unsigned mode) {
  // Created files take the owner write bit of `mode` as their read-only
  // attribute (a handle opened for writing keeps writing either way); no
  // other part of the mode means anything on Windows.
  DWORD access = FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE;
  // Append: writes always land at the end, as with O_APPEND.
  access |= how == Open::Append ? FILE_APPEND_DATA : GENERIC_WRITE;
  // CREATE_NEW fails on any name that exists, a link included. The others
  // open the name itself, never what a link there points at; a link found so
  // is refused before anything is written.
  const DWORD disposition = how == Open::CreateNew ? CREATE_NEW : OPEN_ALWAYS;
  win::UniqueHandle file(CreateFileW(path.c_str(), access, kShareAll, nullptr, disposition,
                                     createAttributes(mode) | FILE_FLAG_OPEN_REPARSE_POINT,
                                     nullptr));
  if (!file) return core::fail(osError("abrir", path, GetLastError()));
  const bool onDisk = GetFileType(file.get()) == FILE_TYPE_DISK;  // not a device
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (onDisk && !attributesOf(file.get(), info))
    return core::fail(osError("abrir", path, GetLastError()));
  if (onDisk && isNameSurrogate(info)) {
    return core::fail(
        core::Error("abrir " + core::pathToUtf8(path) + ": é um link, que não é seguido"));
  }
  if (onDisk && how == Open::Truncate) {
    FILE_END_OF_FILE_INFO end{};
    if (!SetFileInformationByHandle(file.get(), FileEndOfFileInfo, &end, sizeof end))
      return core::fail(osError("abrir", path, GetLastError()));
  }
  return FileWriter(path, std::make_unique<Handle>(Handle{std::move(file)}));
}

FileWriter::FileWriter(FileWriter&& other) noexcept = default;
FileWriter& FileWriter::operator=(FileWriter&& other) noexcept = default;
FileWriter::~FileWriter() = default;

core::Status FileWriter::write(std::string_view data) {
  if (!handle_) return core::fail(osError("gravar", path_, ERROR_INVALID_HANDLE));
  if (!writeAll(handle_->file.get(), data))
    return core::fail(osError("gravar", path_, GetLastError()));
  return {};
}

// Windows has no owner, group and other bits. What a mode says that Windows
// can keep is whether the owner may write the file: the read-only attribute
// is set when the owner's write bit (0200) is not, and cleared when it is.
// Run bits mean nothing here (a program runs by its extension).
core::Status FileWriter::setMode(unsigned mode) {
  if (!handle_) return core::fail(osError("ajustar permissões de", path_, ERROR_INVALID_HANDLE));
  if (!setReadOnly(handle_->file.get(), (mode & 0200) == 0))
    return core::fail(osError("ajustar permissões de", path_, GetLastError()));
  return {};
}

core::Status FileWriter::sync() {
  if (!handle_) return core::fail(osError("gravar", path_, ERROR_INVALID_HANDLE));
  if (!FlushFileBuffers(handle_->file.get()))
    return core::fail(osError("gravar", path_, GetLastError()));
  return {};
}

core::Status FileWriter::close() {
  if (!handle_) return core::fail(osError("fechar", path_, ERROR_INVALID_HANDLE));
  const std::unique_ptr<Handle> handle = std::move(handle_);
  if (!CloseHandle(handle->file.release()))
    return core::fail(osError("fechar", path_, GetLastError()));
  return {};
}

// --- reading ------------------------------------------------------------------------------------

core::Status readInBlocks(const fs::path& path, std::size_t blockSize,
                          const std::function<void(std::string_view)>& onBlock,
                          const core::Context& ctx) {
  const win::UniqueHandle file = openForReading(path, FILE_FLAG_SEQUENTIAL_SCAN);
  if (!file) return core::fail(osError("abrir", path, GetLastError()));
  std::vector<char> block(std::clamp<std::size_t>(blockSize, 1, kMaxChunk));
  for (;;) {
    if (auto err = ctx.err()) return core::fail(*err);
    DWORD n = 0;
    if (!ReadFile(file.get(), block.data(), static_cast<DWORD>(block.size()), &n, nullptr))
      return core::fail(osError("ler", path, GetLastError()));
    if (n == 0) break;
    onBlock(std::string_view(block.data(), n));
  }
  return {};
}

core::Result<std::string> readFile(const fs::path& path) {
  std::string out;
  auto st = readInBlocks(path, 64 * 1024, [&](std::string_view block) { out.append(block); });
  if (!st) return std::unexpected(st.error());
  return out;
}

core::Result<std::string> readRegularFile(const fs::path& path, std::size_t maxBytes) {
  // FILE_FLAG_OPEN_REPARSE_POINT: a link at the name is opened as itself and
  // refused below, never followed: the small files read this way are replaced
  // by renaming a new file over their name, and a link there was put by
  // someone else. FILE_FLAG_BACKUP_SEMANTICS lets a folder open, to be
  // refused as not a file. Opening never waits: a pipe without a free
  // instance is refused by the system at once, and devices open at once.
  const win::UniqueHandle file =
      openForReading(path, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS);
  if (!file) return core::fail(osError("ler", path, GetLastError()));
  // Through the open handle: the very file opened, whatever the name has come
  // to mean since. Only a file on a disk is read: a pipe, a console or another
  // device (the names "CON" or "NUL" in any folder are such) could wait for
  // good or never end.
  if (GetFileType(file.get()) != FILE_TYPE_DISK)
    return core::fail(refusedRead(path, NotRegularFile));
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!attributesOf(file.get(), info)) return core::fail(osError("ler", path, GetLastError()));
  if ((info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || isNameSurrogate(info))
    return core::fail(refusedRead(path, NotRegularFile));
  const auto tooLarge = [&] {
    return core::fail(
        refusedRead(path, FileTooLarge, " (mais de " + std::to_string(maxBytes) + " bytes)"));
  };
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) return core::fail(osError("ler", path, GetLastError()));
  // The size is only a hint (the file may grow while it is read): the read
  // itself stops one byte past the limit.
  if (size.QuadPart > 0 && static_cast<std::uintmax_t>(size.QuadPart) > maxBytes) return tooLarge();
  const std::size_t want = maxBytes == SIZE_MAX ? maxBytes : maxBytes + 1;
  std::string out;
  out.resize(std::min<std::size_t>(
      want, size.QuadPart > 0 ? static_cast<std::size_t>(size.QuadPart) + 1 : std::size_t{4096}));
  std::size_t have = 0;
  for (;;) {
    if (have == out.size()) {
      if (out.size() >= want) break;
      out.resize(std::min(want, out.size() * 2));
    }
    DWORD n = 0;
    const auto chunk = static_cast<DWORD>(std::min(out.size() - have, kMaxChunk));
    if (!ReadFile(file.get(), out.data() + have, chunk, &n, nullptr))
      return core::fail(osError("ler", path, GetLastError()));
    if (n == 0) break;
    have += n;
  }
  if (have > maxBytes) return tooLarge();
  out.resize(have);
  return out;
}

}  // namespace corvane::platform
