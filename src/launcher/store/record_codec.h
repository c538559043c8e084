#pragma once
// A self-describing record encoding: the record type's name and its fields'
// names and kinds, then the values of the fields that are not empty (empty texts
// and zero numbers are left out). A reader matches fields by name, so a reader
// that lacks a field skips its value and a field the bytes lack stays empty.
//
//   "CVR1"
//   type name                                  (uvarint length, bytes)
//   field count, then per field: name, kind    (kind: 's' text, 'i' 64-bit integer)
//   value count, then per value: field index, value
//                                              (text: uvarint length, bytes;
//                                               integer: zig-zag uvarint)

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.h"

namespace corvane::store {

using FieldValue = std::variant<std::string, std::int64_t>;

struct RecordField {
  std::string name;
  FieldValue value;  // its alternative is the field's kind
};

std::string encodeRecord(std::string_view typeName, const std::vector<RecordField>& fields);

// Values by field name, of a record of type `typeName`; fields left out are absent.
core::Result<std::map<std::string, FieldValue>> decodeRecord(std::string_view typeName,
                                                             std::string_view bytes);

}  // namespace corvane::store
