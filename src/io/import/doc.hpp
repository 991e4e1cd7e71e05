#pragma once

// Building file-model objects: every producer (the .mqli reader, the save
// mapping, every importer) starts an object here.

#include "io/mqli/model.hpp"

namespace io::import::doc {

// A new object of `kind` with a fresh version-4 id and every other field at
// its default: visible, unlocked, expanded, opacity 1, identity transform, the
// default text, an empty nonzero path, fill none, a black stroke of width 1.
[[nodiscard]] mqli::MqliObject new_object(mqli::MqliObjectKind kind);

}  // namespace io::import::doc
