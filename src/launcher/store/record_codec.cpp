/*
 * Encodes and decodes the self-describing record format. encodeRecord writes the magic, the type
 * name, a schema with every field's name and kind, then indexed values for the non-empty fields
 * only. decodeRecord walks the same bytes through Reader, which consumes its view from the front
 * and fails on any short or malformed piece, and returns the values keyed by field name. Every
 * length, count and index is a base-128 varint, low seven bits first. Integers are zig-zag mapped
 * first, so small negatives stay short.
 */
#include "launcher/store/record_codec.h"

namespace corvane::store {
namespace {

constexpr std::string_view kMagic = "CVR1";

// Seven bits per byte, with the high bit set on every byte but the last: 300 becomes 0xAC 0x02.
void putUvarint(std::string& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

void putText(std::string& out, std::string_view s) {
  putUvarint(out, s.size());
  out.append(s);
}

class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}
  // Accepts at most ten bytes (shifts 0 to 63). Running out of input, or a tenth byte that still
  // has its high bit set, fails.
  bool uvarint(std::uint64_t& v) {
    v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (in_.empty()) return false;
      const auto b = static_cast<unsigned char>(in_.front());
      in_.remove_prefix(1);
      v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
      if ((b & 0x80) == 0) return true;
    }
    return false;
  }
  bool text(std::string& s) {
    std::uint64_t n = 0;
    // A length longer than what remains fails before any copy, so a corrupt length never reads
    // past the end.
    if (!uvarint(n) || n > in_.size()) return false;
    s.assign(in_.substr(0, static_cast<std::size_t>(n)));
    in_.remove_prefix(static_cast<std::size_t>(n));
    return true;
  }
  bool byte(char& c) {
    if (in_.empty()) return false;
    c = in_.front();
    in_.remove_prefix(1);
    return true;
  }
  bool prefix(std::string_view p) {
    if (!in_.starts_with(p)) return false;
    in_.remove_prefix(p.size());
    return true;
  }
  bool done() const { return in_.empty(); }

 private:
  std::string_view in_;
};

// Empty means an empty text or a zero integer. Such fields get a schema entry but no value.
bool isEmpty(const FieldValue& v) {
  return std::visit(
      [](const auto& x) {
        if constexpr (std::is_same_v<std::decay_t<decltype(x)>, std::string>) {
          return x.empty();
        } else {
          return x == 0;
        }
      },
      v);
}

}  // namespace

std::string encodeRecord(std::string_view typeName, const std::vector<RecordField>& fields) {
  std::string out(kMagic);
  putText(out, typeName);
  putUvarint(out, fields.size());
  // The value count is written before the values, so the first pass also counts the non-empty
  // fields.
  std::size_t present = 0;
  for (const auto& f : fields) {
    putText(out, f.name);
    out.push_back(std::holds_alternative<std::string>(f.value) ? 's' : 'i');
    if (!isEmpty(f.value)) ++present;
  }
  putUvarint(out, present);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (isEmpty(fields[i].value)) continue;
    // The index is the field's position in the schema, which includes the empty fields.
    putUvarint(out, i);
    if (const auto* s = std::get_if<std::string>(&fields[i].value)) {
      putText(out, *s);
    } else {
      const auto v = std::get<std::int64_t>(fields[i].value);
      // Zig-zag moves the sign to the lowest bit: -1 becomes 1, 1 becomes 2, -2 becomes 3.
      putUvarint(out, (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63));
    }
  }
  return out;
}

core::Result<std::map<std::string, FieldValue>> decodeRecord(std::string_view typeName,
                                                             std::string_view bytes) {
  auto bad = [] { return core::fail("registro malformado"); };
  Reader r(bytes);
  std::string type;
  // A missing magic or an unreadable type name is malformed. A readable but different type gets
  // its own error that names it.
  if (!r.prefix(kMagic) || !r.text(type)) return bad();
  if (type != typeName) return core::fail("registro de outro tipo: " + type);
  std::uint64_t fieldCount = 0;
  // Each schema entry takes at least two bytes, so a count above the input's size cannot be
  // genuine; this bounds the loop.
  if (!r.uvarint(fieldCount) || fieldCount > bytes.size()) return bad();
  std::vector<std::pair<std::string, char>> schema;
  for (std::uint64_t i = 0; i < fieldCount; ++i) {
    std::string name;
    char kind = 0;
    if (!r.text(name) || !r.byte(kind) || (kind != 's' && kind != 'i')) return bad();
    schema.emplace_back(std::move(name), kind);
  }
  std::uint64_t valueCount = 0;
  // More values than fields is malformed.
  if (!r.uvarint(valueCount) || valueCount > fieldCount) return bad();
  std::map<std::string, FieldValue> values;
  for (std::uint64_t i = 0; i < valueCount; ++i) {
    std::uint64_t index = 0;
    if (!r.uvarint(index) || index >= schema.size()) return bad();
    const auto& [name, kind] = schema[static_cast<std::size_t>(index)];
    if (kind == 's') {
      std::string s;
      if (!r.text(s)) return bad();
      // A repeated index or a repeated field name overwrites the earlier value in the map.
      values[name] = std::move(s);
    } else {
      std::uint64_t z = 0;
      if (!r.uvarint(z)) return bad();
      // Undoes zig-zag: ~(z & 1) + 1 is 0 or all ones, so z = 3 gives 1 ^ all ones = -2.
      values[name] = static_cast<std::int64_t>((z >> 1) ^ (~(z & 1) + 1));
    }
  }
  // Trailing bytes after the last value make the whole record malformed.
  if (!r.done()) return bad();
  return values;
}

}  // namespace corvane::store
