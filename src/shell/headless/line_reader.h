#pragma once
// The headless shell's input, apart from the operating system: bytes cut into
// lines, and the checks a line passes before it is parsed. Whatever writes to
// standard input may be hostile or broken; none of this may crash the launcher,
// hold unbounded memory or take time beyond linear in what was read.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "shell/shell.h"

namespace corvane::shell::headless {

// The longest line taken, in bytes, its newline not counted. Calls carry names,
// paths, settings and log lines, kilobytes at most; the limit keeps a line that
// never ends (or a huge one) from growing the buffer without bound, and still
// leaves hundreds of times the room of the largest real call.
inline constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;

// The deepest nesting of arrays and objects taken in a line, its outer object
// counted: {"id":1,"call":"X","args":[]} is 2 deep. The calls' arguments are a
// few levels deep; copying and writing a JSON value recurse once per level, so
// a line nested tens of thousands deep would overflow the stack.
inline constexpr std::size_t kMaxJsonDepth = 64;

// The answers to a refused line.
inline constexpr const char* kLineTooLong = "linha recusada: maior que 1 MiB";
inline constexpr const char* kLineTooDeep = "linha recusada: JSON aninhado demais";

// Cuts a stream of bytes into lines ending in '\n'. Each byte is looked at once
// (only the bytes just read are searched for the newline). A line longer than
// its limit is refused as soon as it passes it, and the rest of it, up to its
// newline, is dropped as it arrives, never held.
class LineReader {
 public:
  struct Line {
    // The line without its '\n'; for a refused line its first `limit` bytes
    // only (where its id may be read).
    std::string text;
    bool tooLong = false;
  };
  using Sink = std::function<void(Line&&)>;

  explicit LineReader(std::size_t limit = kMaxLineBytes) : limit_(limit) {}

  // Takes the next bytes of input; each line they complete, or refuse, is
  // handed to `sink` in order.
  void feed(std::string_view bytes, const Sink& sink);
  // The end of input: a last line without its newline is handed to `sink`.
  void finish(const Sink& sink);

 private:
  std::size_t limit_;
  std::string pending_;    // the line begun and not yet ended
  bool dropping_ = false;  // inside a refused line, up to its newline
};

// Whether `text` nests arrays and objects deeper than `limit`, counted without
// parsing it: brackets inside strings (escaped quotes honoured) do not count.
// One pass, no recursion, no allocation.
bool nestedDeeperThan(std::string_view text, std::size_t limit = kMaxJsonDepth);

// The "id" of a line that is refused, when it can be read: a number, string,
// boolean or null directly in the outer object and before the point where the
// text ends or stops being JSON. Anything else is null (an id that is itself an
// array or object is not read). Reads with nlohmann's SAX parser, which keeps
// the nesting in a vector rather than on the call stack, and stops at the id;
// safe on any text.
Json readableId(std::string_view text);

}  // namespace corvane::shell::headless
