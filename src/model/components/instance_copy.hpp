#pragma once

// The copy of one descendant of a main component as it appears under an
// instance, with the instance's override for it applied, and the paint
// comparisons by which the sync recognises what the user changed in a copy.

#include <optional>
#include <string>

#include "base/uuid.hpp"
#include "model/node.hpp"

namespace model::components {

// Path, rectangle, ellipse, text and frame: the kinds whose first fill and
// first stroke can be overridden.
[[nodiscard]] bool is_paintable(const Node& node);

// The content of the copy of `source` under an instance: no component part,
// unlocked, a nested instance turned into a default group, then the
// override (first fill, first stroke's paint, text, visibility) applied.
// Shares every untouched part with `source`.
[[nodiscard]] Node instance_copy(const Node& source, const Override* override_record = nullptr);

[[nodiscard]] std::optional<paint::Paint> first_fill(const Node& node);
[[nodiscard]] std::optional<paint::Paint> first_stroke_paint(const Node& node);

// Both absent: no. One absent: yes. Both linked to the same design token:
// no, whatever else they hold. Otherwise by paint equality.
[[nodiscard]] bool paints_differ(const std::optional<paint::Paint>& a,
                                 const std::optional<paint::Paint>& b);

// The override key of a main component's descendant: its uuid as
// 36-character lower-case hyphenated text.
[[nodiscard]] std::string override_key(const base::Uuid& uuid);

// The uuid of the copy at `layer_path` under the instance whose uuid is
// `instance`: name-based (version 5, SHA-1) in the instance's namespace.
[[nodiscard]] base::Uuid copy_uuid(const base::Uuid& instance, std::string_view layer_path);

}  // namespace model::components
