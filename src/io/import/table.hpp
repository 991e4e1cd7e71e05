#pragma once

// Which files the program reads and which importer reads them: the kind of
// a file by its extension, the table of importers by extension (each format
// adds its own; tests add theirs), and the two imports the application
// asks for, the whole file and its first page for Place.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "io/import/runtime.hpp"

namespace io::import {

enum class FileKind : std::uint8_t { Native = 0, Design = 1, Picture = 2, Unsupported = 3 };

// The text after the last dot of the last component, lower-cased; empty
// when there is none (a name whose only dot is its first character has none).
[[nodiscard]] std::string lowercase_extension(const std::filesystem::path& path);

// By extension; an unknown extension holding a design file by its first
// bytes is a design file too (the file is read only for that test).
[[nodiscard]] FileKind classify_path(const std::filesystem::path& path);

// A design file that becomes a whole document rather than art placed into
// the open one: a .sketch or .penpot file, or a .fig file that holds a
// Figma file by its first bytes.
[[nodiscard]] bool opens_as_own_document(const std::filesystem::path& path);

// Whether the HEIF decoding library could be loaded; tried once, on first
// use, and kept loaded.
[[nodiscard]] bool heif_available();

// “name” is not a file Marqueline opens. It reads ...
[[nodiscard]] std::string unsupported_message(const std::filesystem::path& path);
// “name” can't be opened yet: this build has no importer for that format.
[[nodiscard]] std::string no_importer_message(const std::filesystem::path& path);

using Importer = std::function<ImportResult(const std::filesystem::path&)>;
// Makes `importer` read files with the (lower-case) extension, in place of
// any earlier one; unregistering brings back the build's own importer of
// that extension, if it has one. Thread-safe.
void register_importer(std::string_view extension, Importer importer);
void unregister_importer(std::string_view extension);

// The file through the importer of its extension. A supported format
// without an importer in this build, or a file of no supported format, is
// refused with its sentence; nothing is read then.
[[nodiscard]] ImportResult import_file(const std::filesystem::path& path);

// As import_file, cut to the first page (or to the first of several frames
// of a single page), with the note “name” has n pages; only the first was
// placed. when there were more.
[[nodiscard]] ImportResult import_first_page(const std::filesystem::path& path);

}  // namespace io::import
