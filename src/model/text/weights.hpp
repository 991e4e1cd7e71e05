#pragma once

// Face names and the numeric weights (100 to 900) of typography tokens.

#include <cstdint>
#include <string>
#include <string_view>

namespace model::text_ops {

// The weight a face name spells ("Extra-Light Italic" 200, "Medium Bold"
// 500); 400 when it names none.
[[nodiscard]] std::uint16_t weight_from_face(std::string_view face);
// True when the name says italic or oblique.
[[nodiscard]] bool is_italic_face(std::string_view face);
// The canonical face name: "SemiBold", "Bold Italic", "Italic" (400 band).
[[nodiscard]] std::string face_name(std::uint16_t weight, bool italic);

}  // namespace model::text_ops
