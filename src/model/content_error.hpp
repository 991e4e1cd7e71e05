#pragma once

// Why a content record built from outside numbers (files, agents, typed
// lines, pages) was refused. Records are checked when they are made, so a
// document never holds a value its own file format cannot write and read back.

#include <cstddef>
#include <string>

namespace model {

enum class ContentErrorKind : unsigned char {
  NotFinite,   // infinite or not a number
  Negative,    // below zero where only zero or more makes sense
  OutOfRange,  // outside the range the field allows
  TooMany,     // more entries than a record may hold
  NotUtf8,     // text that is not valid UTF-8
};

struct ContentError {
  ContentErrorKind kind = ContentErrorKind::NotFinite;
  // The field as users and agents name it ("width", "points[3].x").
  std::string field;
  // TooMany: the largest allowed count.
  std::size_t limit = 0;

  friend bool operator==(const ContentError&, const ContentError&) = default;
};

[[nodiscard]] std::string message(const ContentError& e);

}  // namespace model
