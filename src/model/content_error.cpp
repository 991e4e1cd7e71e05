#include "model/content_error.hpp"

#include <fmt/format.h>

namespace model {

std::string message(const ContentError& e) {
  switch (e.kind) {
    case ContentErrorKind::NotFinite:
      return fmt::format("\u201c{}\u201d must be a finite number.", e.field);
    case ContentErrorKind::Negative:
      return fmt::format("\u201c{}\u201d must not be negative.", e.field);
    case ContentErrorKind::OutOfRange:
      return fmt::format("\u201c{}\u201d is out of range.", e.field);
    case ContentErrorKind::TooMany:
      return fmt::format("\u201c{}\u201d has too many entries; at most {} are allowed.", e.field,
                         e.limit);
    case ContentErrorKind::NotUtf8:
      return fmt::format("\u201c{}\u201d is not valid UTF-8 text.", e.field);
  }
  return fmt::format("\u201c{}\u201d is not valid.", e.field);
}

}  // namespace model
