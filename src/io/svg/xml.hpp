#pragma once

// The SVG importer's own XML reader: forgiving, it never fails. It repairs
// stray and missing end tags, undefined entities and unquoted values, and
// says through `well_formed` whether it had to; that flag decides between
// the structured and the flat import, so no library's notion of well-formed
// may stand in for it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/keyed_hash.hpp"

namespace io::svg::xml {

// Open elements tracked at most; deeper ones are read but not tracked.
inline constexpr std::size_t kMaxDepth = 1024;

struct XmlAttribute {
  std::string name;   // as written, prefix included
  std::string value;  // entities decoded, nothing else
  bool operator==(const XmlAttribute&) const = default;
};

enum class XmlEventKind : std::uint8_t { Start, End, Text };

struct XmlEvent {
  XmlEventKind kind = XmlEventKind::Start;
  std::string name;  // Start and End
  std::vector<XmlAttribute> attributes;
  bool self_closing = false;
  std::string text;  // Text
  bool operator==(const XmlEvent&) const = default;
};

struct XmlEvents {
  std::vector<XmlEvent> events;
  bool well_formed = false;
};

using StyleMap = std::unordered_map<std::string, std::string, base::KeyedHash, std::equal_to<>>;

struct XmlElement {
  std::optional<std::size_t> parent;
  // The position of its Start event among all Start events; none for text.
  std::optional<std::size_t> number;
  std::string name;  // "#text" for text nodes
  std::vector<XmlAttribute> attributes;
  std::string text;
  std::vector<std::size_t> children;
  StyleMap style;
  bool self_closing = false;
};

struct XmlTree {
  std::optional<std::size_t> root;
  std::vector<XmlElement> nodes;
  std::unordered_map<std::string, std::size_t, base::KeyedHash, std::equal_to<>> ids;
};

[[nodiscard]] XmlEvents tokenize(std::string_view text);
// Clears `well_formed` when it keeps an `&` literally.
[[nodiscard]] std::string decode_entities(std::string_view raw, bool& well_formed);
// Expects a list the tokenizer marked well formed.
[[nodiscard]] XmlTree build_tree(XmlEvents events);

// The first attribute of that exact name, trimmed of white space; empty
// when there is none.
[[nodiscard]] std::string_view attribute(const XmlTree& tree, std::size_t node,
                                         std::string_view name);
// The style declaration of that (lower-case) name, else the attribute.
[[nodiscard]] std::string_view property(const XmlTree& tree, std::size_t node,
                                        std::string_view name);
// The property of the node or its nearest ancestor that is neither empty
// nor "inherit"; empty when there is none.
[[nodiscard]] std::string_view inherited_property(const XmlTree& tree, std::size_t node,
                                                  std::string_view name);

}  // namespace io::svg::xml

namespace io::svg::syntax {

// Declarations of a `style` attribute: names trimmed and lower-cased, the
// last of a name wins, a trailing "!important" dropped.
[[nodiscard]] xml::StyleMap parse_style_attribute(std::string_view text);

}  // namespace io::svg::syntax
