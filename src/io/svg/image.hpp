#pragma once

// SVG `image` elements to image objects: data URIs decoded on the spot,
// linked files read beside the SVG file, links to the web never fetched.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/mqli/model.hpp"
#include "io/svg/xml.hpp"

namespace io::svg::image {

inline constexpr std::uint64_t kMaxLinkedBytes = 268'435'456;

inline constexpr std::string_view kNoFolderNote =
    "Linked images were left out: they are found only when the SVG is opened from a file.";
inline constexpr std::string_view kWebNote = "Images linked from the web were left out.";
inline constexpr std::string_view kLinkedUnreadableNote =
    "Linked images that couldn\u2019t be found or read were left out.";
inline constexpr std::string_view kDataUnreadableNote = "Images that couldn\u2019t be read were left out.";
inline constexpr std::string_view kSvgPictureNote = "Pictures that are themselves SVG were left out.";

struct ImageRecord {
  mqli::MqliObject object;
  std::optional<mqli::MqliPath> crop;  // document coordinates
};

// `matrix` maps the element's user space to the document, without its own
// transform. Without a base folder (SVG that arrived as text) no file is
// read at all, whatever the link.
[[nodiscard]] std::optional<ImageRecord> import_image(
    const xml::XmlTree& tree, std::size_t element, const mqli::Matrix& matrix,
    const std::optional<std::filesystem::path>& base_folder, std::vector<std::string>& notes);

[[nodiscard]] std::string percent_decode(std::string_view text);

}  // namespace io::svg::image
