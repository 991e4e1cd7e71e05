#include "io/import/table.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <span>
#include <unordered_map>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "io/excalidraw.hpp"
#include "io/heif.hpp"
#include "io/import/doc.hpp"
#include "io/pdf/import.hpp"
#include "io/pdf/postscript.hpp"
#include "io/penpot/penpot.hpp"
#include "io/sketch/sketch.hpp"
#include "io/svg/import.hpp"

namespace io::import {

namespace {

constexpr std::array<std::string_view, 9> kDesignExtensions = {
    "ai", "ps", "eps", "pdf", "svg", "svgz", "sketch", "penpot", "excalidraw"};
constexpr std::array<std::string_view, 13> kPictureExtensions = {
    "png", "jpg", "jpeg", "gif", "tif", "tiff", "bmp", "psd", "psb", "webp", "avif", "heic", "heif"};
// Formats whose pages carry their artboards as frames to be dissolved on Place.
constexpr std::array<std::string_view, 6> kDissolveOnPlace = {"ai",  "ps",     "pdf",
                                                              "eps", "sketch", "penpot"};
constexpr std::string_view kFigExtension = "fig";
constexpr std::string_view kFigMagic = "fig-kiwi";

bool one_of(std::string_view word, std::span<const std::string_view> list) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

// The importers this build carries; a registered one takes their place.
Importer builtin_importer(std::string_view extension) {
  if (extension == "svg" || extension == "svgz") return svg::import_svg_file;
  if (extension == "excalidraw") return io::excalidraw::import_file;
  if (extension == "penpot") return io::penpot::import_file;
  if (extension == "pdf") return io::pdf::import_pdf_file;
  if (extension == "ai") return [](const std::filesystem::path& p) { return import_illustrator_file(p); };
  if (extension == "ps" || extension == "eps") {
    return [](const std::filesystem::path& p) { return import_postscript_file(p); };
  }
  if (extension == "sketch") return io::sketch::import_file;
  return {};
}

// Importers registered over the build's own.
struct Table {
  std::mutex mutex;
  std::unordered_map<std::string, Importer> importers;
};

Table& table() {
  static Table t;
  return t;
}

// The first bytes name a design file of the binary kind.
bool has_design_magic(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  char head[12] = {};
  std::size_t got = 0;
  while (got < sizeof head) {
    const ssize_t n = ::read(fd, head + got, sizeof head - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return got == sizeof head && std::memcmp(head, kFigMagic.data(), kFigMagic.size()) == 0;
}

std::string quoted_name(const std::filesystem::path& path) {
  return fmt::format("\u201c{}\u201d", file_name_of(path));
}

}  // namespace

std::string lowercase_extension(const std::filesystem::path& path) {
  const std::string name = file_name_of(path);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  std::string ext = name.substr(dot + 1);
  // Every extension read is ASCII; no other letter lower-cases into one.
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext;
}

FileKind classify_path(const std::filesystem::path& path) {
  const std::string ext = lowercase_extension(path);
  if (ext == "mqli") return FileKind::Native;
  if (one_of(ext, kDesignExtensions) || ext == kFigExtension) return FileKind::Design;
  // A design file saved under a picture's or any other name still opens.
  if (has_design_magic(path)) return FileKind::Design;
  if (one_of(ext, kPictureExtensions)) return FileKind::Picture;
  return FileKind::Unsupported;
}

bool opens_as_own_document(const std::filesystem::path& path) {
  const std::string ext = lowercase_extension(path);
  if (ext == "sketch" || ext == "penpot") return true;
  return ext == kFigExtension && has_design_magic(path);
}

bool heif_available() { return heif::is_available(); }

std::string unsupported_message(const std::filesystem::path& path) {
  return fmt::format(
      "{} is not a file Marqueline opens. It reads .mqli, SVG, Figma, Sketch, Penpot, "
      "Excalidraw and pictures.",
      quoted_name(path));
}

std::string no_importer_message(const std::filesystem::path& path) {
  return fmt::format("{} can't be opened yet: this build has no importer for that format.",
                     quoted_name(path));
}

void register_importer(std::string_view extension, Importer importer) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  t.importers[std::string(extension)] = std::move(importer);
}

void unregister_importer(std::string_view extension) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  t.importers.erase(std::string(extension));
}

ImportResult import_file(const std::filesystem::path& path) {
  const FileKind kind = classify_path(path);
  if (kind == FileKind::Native || kind == FileKind::Unsupported) {
    return std::unexpected(unsupported_message(path));
  }
  std::string ext = lowercase_extension(path);
  // A design file known by its bytes goes to the reader of that format.
  if (kind == FileKind::Design && !one_of(ext, kDesignExtensions)) ext = kFigExtension;
  Importer importer;
  {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    if (const auto found = t.importers.find(ext); found != t.importers.end()) {
      importer = found->second;
    }
  }
  if (!importer) importer = builtin_importer(ext);
  if (!importer) return std::unexpected(no_importer_message(path));
  return importer(path);
}

ImportResult import_first_page(const std::filesystem::path& path) {
  ImportResult imported = import_file(path);
  if (!imported) return imported;
  mqli::MqliDocument& file = imported->document;
  const std::size_t pages = std::max<std::size_t>(doc::page_count(file), 1);
  std::vector<mqli::Uuid> frames;
  if (pages < 2) {
    const doc::ChildIndex children = doc::child_index(file);
    for (const mqli::Uuid& root : doc::page_root_ids(file)) {
      const auto found = children.find(root);
      if (found == children.end()) continue;
      for (std::size_t at : found->second) {
        if (file.objects[at].kind == mqli::MqliObjectKind::Frame) frames.push_back(file.objects[at].id);
      }
    }
  }
  const std::size_t n = pages >= 2 ? pages : frames.size();
  if (n >= 2) {
    add_note_owned(imported->notes,
                   fmt::format("{} has {} pages; only the first was placed.", quoted_name(path), n));
    file = pages >= 2 ? doc::first_page_only(file) : doc::cut_to_frame(file, frames.front());
  }
  if (one_of(lowercase_extension(path), kDissolveOnPlace)) doc::dissolve_top_frames(file);
  return imported;
}

}  // namespace io::import
