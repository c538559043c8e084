#include "shell/headless/line_reader.h"

#include <utility>

namespace corvane::shell::headless {

static_assert(kMaxLineBytes == std::size_t{1} << 20, "kLineTooLong names the limit: 1 MiB");

void LineReader::feed(std::string_view bytes, const Sink& sink) {
  while (!bytes.empty()) {
    const auto nl = bytes.find('\n');
    const std::string_view part = bytes.substr(0, nl);  // up to the newline, or all
    const bool ends = nl != std::string_view::npos;
    bytes.remove_prefix(ends ? nl + 1 : bytes.size());
    if (dropping_) {
      dropping_ = !ends;
      continue;
    }
    if (part.size() > limit_ - pending_.size()) {
      // Refused now, with as much of it as the limit holds; the rest is dropped.
      pending_.append(part.substr(0, limit_ - pending_.size()));
      sink(Line{std::exchange(pending_, {}), true});
      dropping_ = !ends;
      continue;
    }
    pending_.append(part);
    if (ends) sink(Line{std::exchange(pending_, {}), false});
  }
}

void LineReader::finish(const Sink& sink) {
  if (!pending_.empty()) sink(Line{std::exchange(pending_, {}), false});
  dropping_ = false;
}

bool nestedDeeperThan(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

namespace {

// SAX events up to the outer object's "id" and its value; returning false ends
// the parse.
struct IdReader {
  std::size_t depth = 0;
  bool idNext = false;  // the key just read is the outer object's "id"
  Json id;

  bool take(Json value) {
    if (!idNext) return true;
    id = std::move(value);
    return false;
  }
  bool null() { return take(nullptr); }
  bool boolean(bool v) { return take(v); }
  bool number_integer(Json::number_integer_t v) { return take(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return take(v); }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return take(v); }
  bool string(Json::string_t& v) { return take(std::move(v)); }
  bool binary(Json::binary_t&) { return !idNext; }
  bool start_object(std::size_t) { return open(); }
  bool start_array(std::size_t) { return open(); }
  bool open() {
    if (idNext) return false;  // a structured id is not read
    ++depth;
    return true;
  }
  bool key(Json::string_t& k) {
    idNext = depth == 1 && k == "id";
    return true;
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool close() {
    --depth;
    return depth > 0;  // the outer value ended without an id
  }
  bool parse_error(std::size_t, const std::string&, const Json::exception&) { return false; }
};

}  // namespace

Json readableId(std::string_view text) {
  IdReader reader;
  try {
    Json::sax_parse(text.begin(), text.end(), &reader);
  } catch (...) {
    // Whatever was read before stays; nothing to report.
  }
  return reader.id;
}

}  // namespace corvane::shell::headless
