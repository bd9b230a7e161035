// Property lists <-> Value, in the XML and the binary ("bplist00") format.
// Property lists hold booleans, integers, reals, strings, data, dates, arrays
// and dictionaries; a null Value or an object inside cannot be written. A keyed
// archive's UID reads as the dictionary {"CF$UID" = n}, as the platform prints it.
// Dates carry microseconds in the binary form and whole seconds in XML, and
// must lie between 1933 and 2069 (the range the property-list library keeps;
// others are moved to the nearest end). A date that is no number (NaN) is not
// a property-list value.
// Any thread.
#pragma once

#include <optional>

#include "platform/base/Error.h"
#include "platform/base/Value.h"

namespace platform {

// The error domain of property lists that are not read; codes are kPropertyListError*.
inline constexpr const char* kPropertyListErrorDomain = "VNHPropertyListErrorDomain";
inline constexpr long kPropertyListErrorMalformed = 1;
// Nested too deeply, or (binary) referring to its parts so often that the
// tree it stands for is far larger than the file.
inline constexpr long kPropertyListErrorTooDeep = 2;

// Containers nested deeper than this are refused before the property-list
// library sees them: it builds and frees its trees by recursion.
inline constexpr size_t kPropertyListMaxDepth = 512;

// Reads either format (told apart by the "bplist00" magic). nullopt (and the
// error, if asked) when the bytes are no property list this reads.
std::optional<Value> parsePropertyList(const Bytes& bytes, Error* error = nullptr);

// Empty bytes when the value cannot be written (see isPropertyListValue).
Bytes writePropertyListXML(const Value& value);
Bytes writePropertyListBinary(const Value& value);

// True when the value, and everything in it, is a property-list type.
bool isPropertyListValue(const Value& value);

}  // namespace platform
