#pragma once

// What the opening and placing roads share: loading a picture file within
// its limits, the picture road that makes a picture a document, and fresh
// identities for copied objects.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "io/import/runtime.hpp"
#include "model/document.hpp"

namespace app::import {

struct LoadedPicture {
  std::vector<std::uint8_t> png;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::string> notes;
};

// The picture of a file as PNG bytes. HEIC, HEIF, AVIF, PSD and PSB by their
// readers; any other picture through the codecs (sides up to 32,768, at most
// 100,000,000 pixels). Only a format the codecs do not recognise goes to the
// desktop's loader, and only after its header's size passed the same limits:
// a picture refused for its size is refused, never handed on.
[[nodiscard]] std::expected<LoadedPicture, std::string> load_picture(
    const std::filesystem::path& path);

// A document holding the picture as one image object at the origin, named
// after the file, on a board of the picture's size, at one unit per pixel.
[[nodiscard]] io::import::ImportResult import_picture(const std::filesystem::path& path);

// Copies of the roots' subtrees for `parent`, in root order: fresh ids and
// uuids, links between copied objects (children, an instance's component)
// pointing at the copies. The document is not changed.
[[nodiscard]] std::vector<model::Subtree> rekey_node_ids(const model::Document& doc,
                                                         std::span<const model::NodeId> roots,
                                                         model::Parent parent);

}  // namespace app::import
