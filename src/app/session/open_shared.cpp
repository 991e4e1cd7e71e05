#include "app/session/open_shared.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include <cstring>
#include <unordered_map>

#include <fmt/format.h>

#include "app/mqli_map/mqli_map.hpp"
#include "app/session/session.hpp"
#include "base/atomic_write.hpp"
#include "base/base64.hpp"
#include "base/uuid.hpp"
#include "io/import/doc.hpp"
#include "io/import/table.hpp"
#include "io/picture.hpp"

namespace app::import {

namespace fs = std::filesystem;

namespace {

std::string in_quotes(const fs::path& path) {
  return fmt::format("\u201c{}\u201d", io::import::file_name_of(path));
}

std::string too_large(const fs::path& path) { return fmt::format("{} is too large to open.", in_quotes(path)); }

bool special_extension(const std::string& ext) {
  return ext == "heic" || ext == "heif" || ext == "avif" || ext == "psd" || ext == "psb";
}

std::expected<LoadedPicture, std::string> from_picture_data(const io::import::PictureData& picture,
                                                            std::vector<std::string> notes) {
  auto png = base::base64_decode(picture.data);
  if (!png) return std::unexpected(std::string("The image is damaged."));
  return LoadedPicture{std::move(*png), picture.width, picture.height, std::move(notes)};
}

// The desktop's loader, for formats the codecs do not know: the header's
// size first, then the whole picture.
std::expected<LoadedPicture, std::string> load_with_desktop(const fs::path& path) {
  const std::string unreadable = fmt::format("{} is not a picture Marqueline can read.", in_quotes(path));
  int w = 0, h = 0;
  if (gdk_pixbuf_get_file_info(path.c_str(), &w, &h) == nullptr || w <= 0 || h <= 0) {
    return std::unexpected(unreadable);
  }
  const auto fits = [](std::uint64_t width, std::uint64_t height) {
    return width <= io::import::kEmbeddedMaxSide && height <= io::import::kEmbeddedMaxSide &&
           width * height <= io::import::kEmbeddedMaxPixels;
  };
  if (!fits(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h))) return std::unexpected(too_large(path));
  GFile* file = g_file_new_for_path(path.c_str());
  GError* error = nullptr;
  GdkTexture* texture = gdk_texture_new_from_file(file, &error);
  g_object_unref(file);
  if (!texture) {
    if (error) g_error_free(error);
    return std::unexpected(unreadable);
  }
  const int tw = gdk_texture_get_width(texture), th = gdk_texture_get_height(texture);
  // The header may have told another size than the picture has.
  if (tw <= 0 || th <= 0 || !fits(static_cast<std::uint64_t>(tw), static_cast<std::uint64_t>(th))) {
    g_object_unref(texture);
    return std::unexpected(too_large(path));
  }
  GBytes* bytes = gdk_texture_save_to_png_bytes(texture);
  g_object_unref(texture);
  if (!bytes) return std::unexpected(unreadable);
  gsize size = 0;
  const auto* data = static_cast<const std::uint8_t*>(g_bytes_get_data(bytes, &size));
  LoadedPicture out;
  out.png.assign(data, data + size);
  out.width = static_cast<std::uint32_t>(tw);
  out.height = static_cast<std::uint32_t>(th);
  g_bytes_unref(bytes);
  return out;
}

}  // namespace

std::expected<LoadedPicture, std::string> load_picture(const fs::path& path) {
  if (special_extension(io::import::lowercase_extension(path))) {
    auto special = io::import::import_special_picture(path);
    if (!special) return std::unexpected(std::move(special.error()));
    return from_picture_data(special->picture, std::move(special->notes));
  }
  auto bytes = base::read_regular_file(path, io::import::kPictureFileLimit);
  if (!bytes) {
    return std::unexpected(fmt::format("{} could not be read: {}", in_quotes(path), bytes.error().message()));
  }
  auto decoded = io::import::decode_picture_checked(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
  if (decoded) return from_picture_data(*decoded, {});
  switch (decoded.error()) {
    case io::import::PictureRefusal::TooLarge:
      return std::unexpected(too_large(path));
    case io::import::PictureRefusal::Unreadable:
      return std::unexpected(fmt::format("{} is not a picture Marqueline can read.", in_quotes(path)));
    case io::import::PictureRefusal::Unrecognised:
      break;
  }
  return load_with_desktop(path);
}

io::import::ImportResult import_picture(const fs::path& path) {
  auto picture = load_picture(path);
  if (!picture) return std::unexpected(std::move(picture.error()));
  io::mqli::MqliDocument file = mqli_map::blank_file();
  file.width = picture->width;
  file.height = picture->height;
  io::mqli::MqliObject image = io::import::doc::new_object(io::mqli::MqliObjectKind::Image);
  image.name = session::title_from_path(path);
  image.image = base::base64_encode(picture->png);
  const io::mqli::Uuid layer = file.objects.front().id;
  io::import::doc::insert_object(file, std::move(image), layer);
  return io::import::ImportedFile{std::move(file), std::move(picture->notes)};
}

std::vector<model::Subtree> rekey_node_ids(const model::Document& doc, std::span<const model::NodeId> roots,
                                           model::Parent parent) {
  std::vector<std::vector<model::NodeId>> trees;
  std::unordered_map<model::NodeId, model::NodeId> fresh;
  for (model::NodeId root : roots) {
    std::vector<model::NodeId>& ids = trees.emplace_back(doc.subtree_ids(root));
    for (model::NodeId id : ids) fresh.emplace(id, model::NodeId::fresh());
  }
  const auto mapped = [&](model::NodeId id) {
    const auto it = fresh.find(id);
    return it == fresh.end() ? id : it->second;
  };
  std::vector<model::Subtree> out;
  out.reserve(trees.size());
  for (const std::vector<model::NodeId>& ids : trees) {
    model::Subtree& copy = out.emplace_back();
    copy.entries.reserve(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
      const model::NodeEntry* source = doc.node(ids[i]);
      if (!source) continue;
      model::NodeEntry e = *source;
      e.id = mapped(e.id);
      e.uuid = base::uuid_v4();
      if (i == 0) {
        e.parent = parent;
      } else if (const auto p = e.parent.node_id()) {
        e.parent = model::Parent::node(mapped(*p));
      }
      std::vector<model::NodeId> children;
      children.reserve(e.children.size());
      for (model::NodeId c : e.children) children.push_back(mapped(c));
      e.children = model::ChildList::from(children.begin(), children.end());
      if (const auto* instance = e.node->kind.get<model::NodeKind::Instance>();
          instance && instance->master && fresh.contains(*instance->master)) {
        model::Node node = *e.node;
        auto* copied = node.kind.get_mut<model::NodeKind::Instance>();
        copied->master = mapped(*instance->master);
        e.node = std::make_shared<const model::Node>(std::move(node));
      }
      copy.entries.push_back(std::move(e));
    }
  }
  return out;
}

}  // namespace app::import
