#pragma once

// Loading: a file model becomes a new document in one transaction labelled
// "Open", applied once, followed by the layout pass; new, opened, pasted and
// framed documents all come through here.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/mqli_map/mqli_map.hpp"
#include "io/mqli/decode.hpp"
#include "model/content_error.hpp"
#include "model/document.hpp"
#include "model/tx/tx.hpp"

namespace model {
struct StyleFormats;
}

namespace app::mqli_map::load {

// Asked after a load to lay out one node: a transaction when laying it out
// changes something, none otherwise.
class LayoutHook {
 public:
  virtual ~LayoutHook() = default;
  [[nodiscard]] virtual std::optional<model::tx::Tx> layout(const model::Document& doc,
                                                            model::NodeId node) const = 0;
  // Once the instances are up to date: the whole document laid out until it
  // settles. The document as it is by default.
  [[nodiscard]] virtual std::expected<model::Document, model::TxError> settle_all(
      const model::Document& doc) const {
    return doc;
  }
};

// The hook that never answers: a load then only refreshes instances.
[[nodiscard]] const LayoutHook& no_layout();
// The auto-layout pass: frames touched by the instance refresh are laid
// out, then every auto-layout frame until nothing moves.
[[nodiscard]] const LayoutHook& auto_layout();

// One pass: every instance brought up to date with its master in one
// applied transaction, then the hook asked about each node that touched,
// in ascending id, each answer applied.
[[nodiscard]] std::expected<model::Document, model::TxError> layout_pass(const model::Document& doc,
                                                                         const LayoutHook& hook);
// Passes until one leaves the document as it was, at most four.
[[nodiscard]] std::expected<model::Document, model::TxError> settle(const model::Document& doc,
                                                                    const LayoutHook& hook);

// Why a file model does not make a document: the store refused the load's
// transaction, or a node held a number or text the document cannot keep
// (an infinite coordinate, text that is not UTF-8).
// Layer path texts grow with depth times name length; past this many bytes
// a file's components are refused rather than paired.
inline constexpr std::uint64_t kLayerPathBudget = std::uint64_t{256} << 20;

// Each instance holds a copy of its main component, and components may hold
// instances of each other: a file of a few kilobytes could ask for copies
// by the billion. Past this many layers after copying (or four for each
// object of the file, when more) a file is refused before any copy is made.
inline constexpr std::uint64_t kExpandedLayerBudget = 1'000'000;

struct LoadError {
  // The components' layer paths would pass kLayerPathBudget.
  struct PathsTooLarge {
    bool operator==(const PathsTooLarge&) const = default;
  };
  // The instances' copies would pass `budget` layers.
  struct CopiesTooMany {
    std::uint64_t budget = 0;
    bool operator==(const CopiesTooMany&) const = default;
  };
  std::variant<model::TxError, model::ContentError, PathsTooLarge, CopiesTooMany> value;
  bool operator==(const LoadError&) const = default;
};
// The store's text, or the content error's sentence.
[[nodiscard]] std::string message(const LoadError& e);

// Whether the loaded record keeps the file model, the baseline a save
// writes against. A reader that never saves (a renderer) lets each object's
// geometry, text and picture go once its node is made, and the rest once the
// document is: its record then holds only the page ids and the current
// page, and nothing may be saved against it.
enum class KeepFile : std::uint8_t { Yes, No };

[[nodiscard]] std::expected<LoadedDocument, LoadError> file_to_document(
    io::mqli::MqliDocument file, std::string_view title, bool newer, const LayoutHook& layout,
    bool assemble, KeepFile keep = KeepFile::Yes);

// The store's default character and paragraph formats in one shared record.
[[nodiscard]] std::shared_ptr<const model::StyleFormats> default_text_format();

// ---------------------------------------------------------------- entry points

// A blank document: one page "Page 1" holding the layer "Layer 1".
[[nodiscard]] LoadedDocument new_document(std::string_view title);
// A blank document holding the frame "Frame 1" of 1280 by 800 at (0, 0).
[[nodiscard]] LoadedDocument new_framed_document(std::string_view title);

struct OpenedDocument {
  LoadedDocument loaded;
  // Required features the file names that this program does not know.
  std::vector<std::string> unknown_features;
  std::int32_t version = 0;
  // Made by a newer program: the document is locked.
  bool newer = false;
  // What the user should know about how the file was read, one sentence each.
  std::vector<std::string> notes;
};

struct OpenError {
  struct Decode {
    std::string reason;
    bool operator==(const Decode&) const = default;
  };
  struct Build {
    LoadError error;
    bool operator==(const Build&) const = default;
  };
  std::variant<Decode, Build> value;
  bool operator==(const OpenError&) const = default;
};
// "not a Marqueline document, or it is damaged: {reason}" for bytes that do
// not decode; the load's own text otherwise.
[[nodiscard]] std::string message(const OpenError& e);

[[nodiscard]] std::expected<OpenedDocument, OpenError> open_document(std::string_view bytes,
                                                                     std::string_view title,
                                                                     const LayoutHook& layout);
// As open_document, without assembly: pasted objects load as they were.
[[nodiscard]] std::expected<OpenedDocument, OpenError> open_clipboard_document(
    std::string_view bytes, std::string_view title, const LayoutHook& layout);

// Opens a .mqli file: read within the format's size limit, decoded and
// loaded on the import worker. Errors are one sentence that names the file.
[[nodiscard]] std::expected<OpenedDocument, std::string> open_document_file(
    const std::filesystem::path& path, std::string_view title, const LayoutHook& layout,
    KeepFile keep = KeepFile::Yes);

}  // namespace app::mqli_map::load
