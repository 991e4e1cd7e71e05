#pragma once

// An opened PDF file: its bytes, the merged trailer, where each object
// lives, and the objects read so far. Damaged cross-reference data is
// rebuilt by scanning the file. Everything here runs on one thread.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "io/pdf/filters.hpp"
#include "io/pdf/object.hpp"

namespace io::pdf {

class PdfDocument;

namespace lexer {
class PdfLexer;
}

namespace document {

inline constexpr std::string_view kPasswordProtected =
    "This PDF is password-protected. Remove the password (or export it again without one) "
    "and try again.";
inline constexpr std::string_view kNoReadablePages = "This PDF has no readable pages.";
inline constexpr std::string_view kRebuiltNote =
    "The file's cross-reference table was damaged, so it was rebuilt by scanning the file.";
inline constexpr std::string_view kMalformedTableNote = "The cross-reference table was malformed.";

// Reads past this many nested object reads give null.
inline constexpr std::int32_t kMaxResolveDepth = 64;
// Page trees deeper than this contribute no pages.
inline constexpr std::int32_t kMaxPageTreeDepth = 128;
// Decoded object streams kept at once, and decoded in all, in bytes: past
// the total, objects in streams not yet decoded read as null.
inline constexpr std::size_t kObjectStreamBudget = 67'108'864;
inline constexpr std::size_t kObjectStreamTotal = 1'073'741'824;
// Cross-reference streams named by a table nest at most this deep.
inline constexpr std::int32_t kMaxXrefNesting = 7;

// Notes are added to `notes` only when the file opens.
[[nodiscard]] std::expected<PdfDocument, std::string> open(Bytes bytes,
                                                           std::vector<std::string>& notes);

struct SectionResult {
  bool ok = false;
  std::int64_t prev = -1;
};
SectionResult read_xref_section(PdfDocument& doc, std::uint64_t offset, std::int32_t depth,
                                std::vector<std::string>& notes);
void merge_trailer(PdfDictionary& into, const PdfDictionary& section);
[[nodiscard]] PdfObject parse_object_at(const PdfDocument& doc, std::int64_t offset);
// The bytes of a stream whose keyword ends at `after_keyword`.
[[nodiscard]] std::string_view read_stream_data(const PdfDocument& doc, std::size_t after_keyword,
                                                const PdfDictionary& dict);
void rebuild_by_scanning(PdfDocument& doc, std::vector<std::string>& notes);
// Appends the pages below `node` in reading order; walks with an explicit stack.
void walk_page_tree(const PdfDocument& doc, const PdfObject& node, PdfDictionary inherited,
                    std::vector<PdfDictionary>& pages, std::unordered_set<std::int32_t>& visited,
                    std::int32_t depth);

}  // namespace document

class PdfDocument {
 public:
  // The object (a copy) or Null; loops and reads nested past 64 give Null.
  [[nodiscard]] PdfObject get_object(std::int32_t number) const;
  // A Reference gives its object (generation ignored); anything else itself.
  [[nodiscard]] PdfObject resolve(const PdfObject& value) const;
  // The trailer's Root, resolved.
  [[nodiscard]] PdfObject catalog() const;
  // Page dictionaries in reading order, each carrying what it inherits.
  [[nodiscard]] std::vector<PdfDictionary> pages() const;
  // A stream's decoded data; empty for anything else.
  [[nodiscard]] DecodedStream decode(const PdfObject& value) const;
  // A resolver bound to this document; the document outlives its uses.
  [[nodiscard]] Resolver resolver() const;

  [[nodiscard]] const PdfDictionary& trailer() const { return trailer_; }
  [[nodiscard]] std::string_view bytes() const { return *bytes_; }
  // How many object streams were decoded so far: each once per file, unless
  // their decoded bytes together pass the budget.
  [[nodiscard]] std::size_t object_stream_decodes() const { return objstm_decodes_; }
  // Numbers with a location, direct or in an object stream.
  [[nodiscard]] std::vector<std::int32_t> object_numbers() const;

 private:
  friend std::expected<PdfDocument, std::string> document::open(Bytes, std::vector<std::string>&);
  friend document::SectionResult document::read_xref_section(PdfDocument&, std::uint64_t,
                                                             std::int32_t,
                                                             std::vector<std::string>&);
  friend std::string_view document::read_stream_data(const PdfDocument&, std::size_t,
                                                     const PdfDictionary&);
  friend void document::rebuild_by_scanning(PdfDocument&, std::vector<std::string>&);
  friend PdfObject document::parse_object_at(const PdfDocument&, std::int64_t);

  struct CompressedAt {
    std::int32_t stream = 0;
    std::int32_t index = 0;
  };
  // A decoded object stream and the part of its header read so far.
  struct ObjectStream {
    bool usable = false;
    Bytes data;
    std::int64_t count = 0;
    std::int64_t first = 0;
    std::vector<std::int64_t> offsets;
    std::size_t header_pos = 0;
    bool header_ended = false;
  };

  [[nodiscard]] bool has_location(std::int32_t number) const {
    return in_use_.contains(number) || compressed_.contains(number);
  }
  [[nodiscard]] PdfObject read_compressed(CompressedAt at) const;
  // One value from the lexer, within the parse budget: values whose headers
  // point into one long value would otherwise read it again and again.
  // Past the budget, values read as null.
  [[nodiscard]] PdfObject parse_value(lexer::PdfLexer& lex) const;
  ObjectStream& object_stream(std::int32_t number, const PdfObject* known) const;

  std::shared_ptr<const Bytes> bytes_;
  PdfDictionary trailer_;
  std::unordered_map<std::int32_t, std::uint64_t> in_use_;
  std::unordered_map<std::int32_t, CompressedAt> compressed_;
  mutable std::unordered_map<std::int32_t, PdfObject> cache_;
  mutable std::unordered_map<std::int32_t, std::unique_ptr<ObjectStream>> objstm_;
  mutable std::uint64_t parsed_bytes_ = 0;
  mutable std::size_t objstm_bytes_ = 0;
  mutable std::size_t objstm_inflated_ = 0;
  mutable std::size_t objstm_decodes_ = 0;
  mutable std::int32_t depth_ = 0;
  // Where "endstream" stands in the file, found once when first needed.
  mutable std::vector<std::size_t> endstreams_;
  mutable bool endstreams_found_ = false;
};

}  // namespace io::pdf
