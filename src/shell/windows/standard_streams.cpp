#include "shell/standard_streams.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace corvane::shell {
namespace {

constexpr std::size_t kChunkBytes = 16384;

// What the reading thread and the reader share; the thread keeps it alive
// for as long as it runs, which may be longer than the reader.
struct Shared {
  std::mutex mu;
  std::condition_variable changed;
  std::vector<char> chunk;  // read and not yet taken whole
  std::size_t taken = 0;    // of `chunk`
  bool ended = false;       // the input ended or failed
  bool gone = false;        // the reader is gone: read no more
};

// Reads until the input ends, one chunk ahead of the reader at most.
void readAll(HANDLE input, const std::shared_ptr<Shared>& s) {
  std::vector<char> buffer(kChunkBytes);
  for (;;) {
    DWORD n = 0;
    const BOOL ok = ReadFile(input, buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr);
    std::unique_lock lock(s->mu);
    // A pipe whose writer has gone fails with ERROR_BROKEN_PIPE: the end.
    if (!ok || n == 0) {
      s->ended = true;
      s->changed.notify_all();
      return;
    }
    s->chunk.assign(buffer.data(), buffer.data() + n);
    s->taken = 0;
    s->changed.notify_all();
    s->changed.wait(lock, [&] { return s->gone || s->taken == s->chunk.size(); });
    if (s->gone) return;
  }
}

}  // namespace

void useBinaryMode(int fd) { (void)_setmode(fd, _O_BINARY); }
void useBinaryMode(std::FILE* stream) {
  std::fflush(stream);
  (void)_setmode(_fileno(stream), _O_BINARY);
}

struct InputReader::Impl {
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();
};

InputReader::InputReader(int fd) : impl_(std::make_unique<Impl>()) {
  const auto input = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (input == INVALID_HANDLE_VALUE || input == nullptr) {
    impl_->shared->ended = true;
    return;
  }
  std::thread(readAll, input, impl_->shared).detach();
}

// The thread may be blocked in its read, which nothing portable can end: it is
// told to stop after it, and ends at the end of the input or with the process.
InputReader::~InputReader() {
  std::lock_guard lock(impl_->shared->mu);
  impl_->shared->gone = true;
  impl_->shared->changed.notify_all();
}

InputReader::Chunk InputReader::read(std::span<char> buffer, std::chrono::milliseconds patience) {
  auto& s = *impl_->shared;
  std::unique_lock lock(s.mu);
  s.changed.wait_for(lock, patience, [&] { return s.ended || s.taken < s.chunk.size(); });
  if (s.taken < s.chunk.size()) {
    const std::size_t n = std::min(buffer.size(), s.chunk.size() - s.taken);
    std::memcpy(buffer.data(), s.chunk.data() + s.taken, n);
    s.taken += n;
    if (s.taken == s.chunk.size()) s.changed.notify_all();
    return {Chunk::Kind::Data, n};
  }
  if (s.ended) return {Chunk::Kind::End, 0};
  return {Chunk::Kind::Idle, 0};
}

}  // namespace corvane::shell
