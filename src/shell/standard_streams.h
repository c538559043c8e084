#pragma once
// The headless shell's standard streams, apart from the operating system:
// bytes exactly as they are written (on Windows the C runtime would otherwise
// turn "\n" into "\r\n" on the way out, drop "\r" and end the input at a
// Ctrl-Z on the way in), and input read in chunks by a wait that a time limit
// ends, so that the reader can look up between chunks.

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <span>

namespace corvane::shell {

// Puts the stream in binary mode (`fd` is a C runtime descriptor). Nothing to
// do on Linux.
void useBinaryMode(int fd);
void useBinaryMode(std::FILE* stream);

// Reads a C runtime descriptor (standard input, a pipe, a file). On Windows a
// thread of its own blocks in the read, because neither an anonymous pipe
// (PeekNamedPipe fails on one from a Linux parent under Wine) nor a console
// can be waited on with a time limit; it reads one chunk ahead at most, and
// ends when the input does (or with the process, when the reader has gone
// first).
class InputReader {
 public:
  explicit InputReader(int fd);
  ~InputReader();
  InputReader(const InputReader&) = delete;
  InputReader& operator=(const InputReader&) = delete;

  struct Chunk {
    enum class Kind {
      Data,  // `size` bytes were put at the start of the buffer
      Idle,  // nothing came within the time limit
      End,   // the input ended (or cannot be read); so do all later calls
    };
    Kind kind = Kind::Idle;
    std::size_t size = 0;
  };

  // Waits at most `patience` for input.
  Chunk read(std::span<char> buffer, std::chrono::milliseconds patience);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvane::shell
