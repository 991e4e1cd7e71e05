#pragma once

// The document file mapping: a .mqli file model becomes a new document
// (mqli_map/load) and a document becomes a file model again (mqli_map/save),
// written against the file it was loaded from so that an unchanged part
// saves exactly as it was read. This header holds the record that ties the
// two directions together, the blank file of new documents and the first
// page a session shows.

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "io/mqli/model.hpp"
#include "io/mqli/util.hpp"
#include "model/document.hpp"

namespace app::mqli_map {

using base::Uuid;
using io::mqli::util::UuidHash;

using PageUuids = std::unordered_map<model::PageId, Uuid>;
// A named text style's file UUID to the style id it got, and back.
using StyleIds = std::unordered_map<Uuid, std::uint64_t, UuidHash>;
using StyleUuids = std::unordered_map<std::uint64_t, Uuid>;

// What a document was loaded from: the saver's baseline. Never changed after
// the load; a session keeps it beside its document until the next load.
struct LoadedRecord {
  model::Document document;
  io::mqli::MqliDocument file;  // after assembly when it ran
  PageUuids page_uuids;
  StyleIds style_ids;
  StyleUuids style_uuids;
  bool had_no_pages = false;
  bool assembled = false;
};

struct LoadedDocument {
  model::Document document;
  std::shared_ptr<const LoadedRecord> base;  // never null
};

// The file model every new document starts from: one layer "Layer 1",
// 1280 by 800 on opaque white.
[[nodiscard]] io::mqli::MqliDocument blank_file();

// The generator text new files carry.
inline constexpr std::string_view kGenerator = "Marqueline 0.2.3-beta.5";

// The page a new session shows: the file's current page when it maps to one
// of the document's pages, else the first page.
[[nodiscard]] model::PageId initial_page(const model::Document& doc, const LoadedRecord& base);

}  // namespace app::mqli_map
